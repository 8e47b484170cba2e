// The caller's time: minutes of the day with a wrap at midnight, the scheduled event's cut-off,
// the time limit, the sysop's adjustments and the daily download allowance.
#pragma once

#include <cstdint>

namespace kit::session {

struct TimeLimitsState {
  // Cleared for good once the event reduction has been announced.
  bool event_warning_due = true;
  // Key handlers can run inside a wait; these keep each check from running inside itself.
  bool checking_time_limit = false;
  bool adjusting_time = false;
};

const TimeLimitsState& time_limits();
void time_limits_init();

std::uint16_t minutes_used();
// Also stored into the PCBOARD.SYS image's minutes_left.
std::int16_t time_left();
// 9999 without an active event.
std::int16_t minutes_to_cutoff();
// mode 1: whether the caller's time reaches the cut-off; mode 0: whether the event time has come.
bool event_check(int mode);
void check_time_limit();
void adjust_time(std::int32_t seconds);
std::uint16_t kbytes_left();
void show_time_left();

}  // namespace kit::session
