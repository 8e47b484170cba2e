// Hang-up and termination requests from the host (SIGHUP, SIGTERM). The handlers only note the
// signal and wake the idle wait; the main line takes what came where it can act on it.
#pragma once

namespace platform {

struct HostSignals {
  bool hang_up = false;    // SIGHUP: the controlling terminal hung up (or a sender says so)
  bool terminate = false;  // SIGTERM: the program is asked to end
};

void install_host_signals();

// What came since the last call; taking it clears it.
HostSignals take_host_signals();

}  // namespace platform
