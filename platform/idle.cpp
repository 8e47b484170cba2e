#include "platform/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "platform/console_display.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

// Made before main, so that idle_wake never has to create it (in a signal handler or on another
// thread).
const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

int poll_timeout_ms(IdleClock::time_point deadline) {
  if (deadline == IdleClock::time_point::max()) return -1;
  const auto left = deadline - IdleClock::now();
  if (left <= IdleClock::duration::zero()) return 0;
  // Rounded up, so that a wait never wakes before its deadline and then spins.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::atomic<void (*)()> release_lock{nullptr};
std::atomic<void (*)()> acquire_lock{nullptr};

}  // namespace

IdleWake idle_until(IdleClock::time_point deadline) {
  // Whatever the sysop should see is on the screen before the program sleeps.
  console_draw_owed();
  for (;;) {
    pollfd fds[3];
    int count = 0;
    fds[count++] = pollfd{wake_fd, POLLIN, 0};
    const int resize_fd = console_resize_fd();
    if (resize_fd >= 0) fds[count++] = pollfd{resize_fd, POLLIN, 0};
    // A full BIOS buffer leaves the terminal's bytes where they are until keys are taken.
    const int input_fd = keyboard_room() > 0 ? console_input_fd() : -1;
    if (input_fd >= 0) fds[count++] = pollfd{input_fd, POLLIN, 0};

    // Held terminal bytes (Esc alone so far) become keys at their own, earlier deadline.
    const auto held = console_held_input_deadline();
    const int timeout = poll_timeout_ms(std::min(deadline, held));
    if (auto release = release_lock.load()) release();
    const int ready = poll(fds, static_cast<nfds_t>(count), timeout);
    if (auto acquire = acquire_lock.load()) acquire();

    if (ready > 0) {
      if (fds[0].revents & POLLIN) {
        std::uint64_t taken = 0;
        [[maybe_unused]] const auto n = read(wake_fd, &taken, sizeof taken);
        return IdleWake::event;
      }
      for (int i = 1; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == resize_fd) console_handle_resize();
        if (fds[i].fd == input_fd && console_read_input() > 0) return IdleWake::key;
      }
    }
    const auto now = IdleClock::now();
    if (now >= held && console_release_held_input() > 0) return IdleWake::key;
    if (now >= deadline) return IdleWake::deadline;
  }
}

void idle_wake() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(wake_fd, &one, sizeof one);
}

void idle_set_lock_hooks(void (*release)(), void (*acquire)()) {
  release_lock = release;
  acquire_lock = acquire;
}

}  // namespace platform
