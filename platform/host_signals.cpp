#include "platform/host_signals.h"

#include <signal.h>

#include <cerrno>

#include "platform/idle.h"

namespace platform {
namespace {

// Set in the signal handler: plain data at file scope, which it can reach without a call.
volatile sig_atomic_t terminal_hang_up_seen = 0;
volatile sig_atomic_t hang_up_sent_seen = 0;
volatile sig_atomic_t terminate_seen = 0;
volatile sig_atomic_t terminal_interrupt_seen = 0;

// What a terminal sends (its hang-up, its Ctrl-C) comes from the kernel, SI_KERNEL; kill(),
// sigqueue() and tgkill() give a code of 0 or below, which no kernel-made signal has.
void on_host_signal(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;  // the code it interrupted may be about to read it
  const bool sent = info != nullptr && info->si_code <= 0;
  if (signal_number == SIGHUP) {
    if (sent)
      hang_up_sent_seen = 1;
    else
      terminal_hang_up_seen = 1;
  }
  if (signal_number == SIGTERM || (signal_number == SIGINT && sent)) terminate_seen = 1;
  if (signal_number == SIGINT && !sent) terminal_interrupt_seen = 1;
  idle_wake();
  errno = saved_errno;
}

bool take(volatile sig_atomic_t& seen) {
  if (!seen) return false;
  seen = 0;
  return true;
}

}  // namespace

void install_host_signals() {
  struct sigaction action {};
  action.sa_sigaction = on_host_signal;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) sigaction(signal_number, &action, nullptr);
}

HostSignals take_host_signals() {
  HostSignals taken;
  taken.terminal_hung_up = take(terminal_hang_up_seen);
  taken.hang_up_sent = take(hang_up_sent_seen);
  taken.terminate = take(terminate_seen);
  taken.terminal_interrupt = take(terminal_interrupt_seen);
  return taken;
}

}  // namespace platform
