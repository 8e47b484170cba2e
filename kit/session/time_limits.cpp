/*
 * Works out how long the caller may stay and how much may still be downloaded, from the
 * PCBOARD.SYS image, PCBOARD.DAT and the user record, which must all be loaded first. Nothing
 * counts down: each call computes the time afresh from the clock and the log-on minute. Changes go
 * into the image's minute accounts, which time_left() adds up, so event_check() shortens a call by
 * lowering conference_minutes and adjust_time() works through credit_minutes. The state here holds
 * only the warning flag and two re-entry guards.
 */
#include "kit/session/time_limits.h"

#include "kit/display/caller_log.h"
#include "kit/display/macros.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "util/counters.h"
#include "util/mbf.h"
#include "util/text.h"

namespace kit::session {
namespace {

constexpr std::int32_t minutes_per_day = 1440;
constexpr std::int16_t no_event = 9999;

TimeLimitsState& state() {
  static TimeLimitsState instance;
  return instance;
}

// Keeps a re-entry guard set for as long as a check runs.
class Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
  ~Guard() { flag_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool& flag_;
};

// now, on the log-on's day: a time before the log-on minute belongs to the next day.
std::int32_t minutes_since_logon_day() {
  std::int32_t now = util::minutes_now();
  if (now < pcboard_sys().image.get(PcboardSysFields::logon_minute)) now += minutes_per_day;
  return now;
}

// Characters from..from+1 of the event time, read as a number (not a number: 0).
std::int32_t event_time_part(std::string_view time, std::size_t from) {
  return time.size() <= from ? 0 : util::text_number(time.substr(from, 2));
}

}  // namespace

const TimeLimitsState& time_limits() {
  return state();
}
void time_limits_init() {
  state() = TimeLimitsState{};
}

std::uint16_t minutes_used() {
  return static_cast<std::uint16_t>(minutes_since_logon_day() -
                                    pcboard_sys().image.get(PcboardSysFields::logon_minute));
}

// Not a plain query: it also refreshes minutes_left in the image, which event_check() reads back.
// The result can be negative once the limit has passed.
std::int16_t time_left() {
  const auto& image = pcboard_sys().image;
  auto left = static_cast<std::int16_t>(
      image.get(PcboardSysFields::minutes_allowed) - minutes_used() +
      image.get(PcboardSysFields::conference_minutes) +
      image.get(PcboardSysFields::credit_minutes) + image.get(PcboardSysFields::minutes_adjust));
  set_minutes_left(left);
  return left;
}

// With a log-on at minute 1430, an event at "05:30" is minute 330 and moves to 1770. At 00:10,
// with a cut-off of 10 minutes, 1770 - (1450 + 10) leaves 310. An empty event time counts as
// 00:00.
std::int16_t minutes_to_cutoff() {
  const auto& settings = pcboard_dat();
  if (!settings.event_active) return no_event;
  std::string_view time = settings.event_time.view();
  std::int32_t event = event_time_part(time, 0) * 60 + event_time_part(time, 3);
  if (event < pcboard_sys().image.get(PcboardSysFields::logon_minute)) event += minutes_per_day;
  std::int32_t cutoff = minutes_since_logon_day() + settings.event_cutoff_minutes;
  return static_cast<std::int16_t>(event - cutoff);
}

bool event_check(int mode) {
  const auto& settings = pcboard_dat();
  if (!settings.event_active) return false;
  // time_left() has to run before the reduction below, which uses the minutes_left it stores.
  if (!settings.event_no_reduction && time_left() > minutes_to_cutoff()) {
    if (state().event_warning_due) {
      // Past the cut-off already (a door started in its last minutes, an event not yet run):
      // the caller has no minutes left, not some 65,000 of the unsigned slot.
      std::int16_t minutes = minutes_to_cutoff();
      kit::display::set_param(&kit::display::MacroState::param_5w,
                              static_cast<std::uint16_t>(minutes < 0 ? 0 : minutes));
      kit::terminal::show_line(
          "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ "
          "minutes.");
      state().event_warning_due = false;
    }
    // With 60 minutes left and 25 to the cut-off, -35 is added and time_left() becomes 25. Both
    // then fall together, so no further cut follows until minutes are added.
    add_minutes(PcboardSysFields::conference_minutes,
                static_cast<std::int16_t>(minutes_to_cutoff() -
                                          pcboard_sys().image.get(PcboardSysFields::minutes_left)));
  }
  if (mode == 1) return time_left() >= minutes_to_cutoff();
  // Adding the cut-off minutes back leaves the event time minus now, so this turns true in the
  // event's own minute.
  return minutes_to_cutoff() + settings.event_cutoff_minutes < 1;
}

void check_time_limit() {
  if (state().checking_time_limit) return;
  Guard guard(state().checking_time_limit);
  char run_mode = door_environment().run_mode;
  const auto& keys = kit::terminal::key_input();
  // The limit is enforced only in run modes '-' and 'N', and not during chat.
  if ((run_mode != '-' && run_mode != 'N') || keys.chat_active) return;
  if (time_left() > 0 || keys.session_ending) return;
  kit::terminal::end_session();
  kit::terminal::new_line();
  kit::display::show_and_log("Time Limit Exceeded!", true);
}

// Whole minutes only: 90 seconds give 1, -90 give -1 and 59 give nothing. Added time may run past
// the event's cut-off, so event_check() trims it again; its answer is not needed here.
void adjust_time(std::int32_t seconds) {
  if (state().adjusting_time) return;
  Guard guard(state().adjusting_time);
  std::int32_t minutes = seconds / 60;  // toward zero
  add_minutes(PcboardSysFields::credit_minutes, static_cast<std::int16_t>(minutes));
  if (minutes > 0) event_check(1);
}

// With 500 daily, 100 credit and 204800 bytes used, (614400 - 204800) / 1024 leaves 400.
std::uint16_t kbytes_left() {
  const auto& image = pcboard_sys().image;
  const auto& user = user_record();
  std::int32_t used = util::mbf_double_long(user.get(UserFields::daily_bytes));
  if (image.get(PcboardSysFields::daily_kbytes) == PcboardSysFields::unlimited_daily_kbytes)
    used = 0;
  std::int32_t allowed = (image.get(PcboardSysFields::daily_kbytes) +
                          std::int32_t{user.get(UserFields::kbytes_credit)}) *
                         1024;
  // A damaged download total can lie anywhere in 32 bits; the difference must not wrap.
  std::int64_t left = (std::int64_t{allowed} - used) / 1024;
  if (left < 0) return 0;
  // A negative download total can push the result beyond 16 bits; it is capped rather than cut to
  // its low bits.
  if (left >= 65535) return 65535;
  return static_cast<std::uint16_t>(left);
}

void show_time_left() {
  kit::terminal::show_text("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

}  // namespace kit::session
