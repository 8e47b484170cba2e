// The end of every door run that does not end through a fatal error: after an abnormal end the
// door books the minutes, logs the exit and hands over a due event as the board would at log-off;
// then the user record and PCBOARD.SYS go back to the board and the program ends.
#pragma once

namespace kit::session {

struct CloseDownState {
  // The scheduled event's batch file has been handed over, so the modem goes off hook.
  bool event_ran = false;
};

const CloseDownState& close_down();
void close_down_init();

// The minutes, messages, log lines and event hand-over of an abnormal end (remote mode).
void close_down_statistics();

// Never returns; the program ends with exit code 0.
[[noreturn]] void door_exit();

}  // namespace kit::session
