/*
 * Turns SIGHUP and SIGTERM into flags that the main line collects. The handler sets a flag and
 * calls idle_wake, so a sleeping idle_until returns and its caller can turn to take_host_signals.
 */
#include "platform/host_signals.h"

#include <signal.h>

#include <cerrno>

#include "platform/idle.h"

namespace platform {
namespace {

volatile sig_atomic_t hang_up_seen = 0;
volatile sig_atomic_t terminate_seen = 0;

void on_host_signal(int signal_number) {
  const int saved_errno = errno;  // the code it interrupted may be about to read it
  if (signal_number == SIGHUP) hang_up_seen = 1;
  if (signal_number == SIGTERM) terminate_seen = 1;
  idle_wake();
  errno = saved_errno;
}

}  // namespace

void install_host_signals() {
  struct sigaction action {};
  action.sa_handler = on_host_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGHUP, SIGTERM}) sigaction(signal_number, &action, nullptr);
}

// Signals are not counted: several of one kind before this call are reported as one.
HostSignals take_host_signals() {
  HostSignals taken;
  if (hang_up_seen) {
    hang_up_seen = 0;
    taken.hang_up = true;
  }
  if (terminate_seen) {
    terminate_seen = 0;
    taken.terminate = true;
  }
  return taken;
}

}  // namespace platform
