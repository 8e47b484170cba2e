// Hang-up and termination requests from the host (SIGHUP, SIGTERM, SIGINT). The handlers only
// note the signal and wake the idle wait; the main line takes what came where it can act on it.
#pragma once

namespace platform {

struct HostSignals {
  // SIGHUP from the kernel: the controlling terminal hung up (a dropped login, a closed window).
  bool terminal_hung_up = false;
  // SIGHUP sent by another process: the board's way of saying the caller has gone.
  bool hang_up_sent = false;
  bool terminate = false;  // SIGTERM, or SIGINT sent by another process: the program is to end
  // SIGINT from the kernel: a terminal's Ctrl-C, which the door takes as the PC takes Ctrl-Break.
  bool terminal_interrupt = false;
};

void install_host_signals();

// What came since the last call; taking it clears it.
HostSignals take_host_signals();

}  // namespace platform
