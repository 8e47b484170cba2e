#include "platform/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <span>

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

constexpr int max_sources = 8;
const IdleSource* sources[max_sources] = {};
int source_count = 0;

std::span<const IdleSource* const> registered() {
  return std::span(sources, static_cast<std::size_t>(source_count));
}

}  // namespace

void idle_add_source(const IdleSource* source) {
  if (std::ranges::find(registered(), source) != registered().end()) return;
  if (source_count < max_sources) sources[source_count++] = source;
}

void idle_remove_source(const IdleSource* source) {
  const auto end = std::remove(sources, sources + source_count, source);
  source_count = static_cast<int>(end - sources);
}

void idle_before_sleeping() {
  for (const IdleSource* source : registered()) {
    if (source->before_sleeping) source->before_sleeping();
  }
}

IdleWake idle_until(IdleClock::time_point deadline) {
  // Whatever the sysop should see is on the screen before the program sleeps.
  idle_before_sleeping();
  for (;;) {
    pollfd fds[1 + max_sources];
    const IdleSource* polled[1 + max_sources] = {};
    int count = 0;
    fds[count++] = pollfd{wake_fd, POLLIN, 0};
    // Input a source holds back (Esc alone so far) becomes input at its own, earlier deadline.
    auto wake_at = deadline;
    for (const IdleSource* source : registered()) {
      const int fd = source->fd ? source->fd() : -1;
      if (fd >= 0) {
        polled[count] = source;
        fds[count++] = pollfd{fd, POLLIN, 0};
      }
      if (source->deadline) wake_at = std::min(wake_at, source->deadline());
    }

    const int timeout = poll_timeout_ms(wake_at);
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
        if (fds[i].revents != 0 && polled[i]->ready && polled[i]->ready()) return IdleWake::input;
      }
    }
    const auto now = IdleClock::now();
    for (const IdleSource* source : registered()) {
      if (source->deadline && now >= source->deadline() && source->ready && source->ready()) {
        return IdleWake::input;
      }
    }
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
