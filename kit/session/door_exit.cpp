/*
 * Ends a door run: door_exit decides from the local mode and the session-ending flag whether the
 * call is first closed down, then writes the session back, closes the port and the debug trace and
 * leaves the process. The close-down books the minutes, tells the caller and the log, and may hand
 * over a scheduled event. That hand-over leaves its mark in the shared close-down state, which
 * door_exit reads to decide on going off hook, so the statistics have to run before that test.
 */
#include "kit/session/door_exit.h"

#include <cstdlib>

#include "kit/display/caller_log.h"
#include "kit/display/display_files.h"
#include "kit/display/macros.h"
#include "kit/files/buffered_files.h"
#include "kit/files/fatal_error.h"
#include "kit/files/file_copy.h"
#include "kit/session/door_environment.h"
#include "kit/session/drop_files.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "util/counters.h"
#include "util/file_names.h"

namespace kit::session {

namespace {

CloseDownState& state() {
  static CloseDownState instance;
  return instance;
}

constexpr std::string_view asterisks =
    "**************************************************************";
static_assert(asterisks.size() == 62);

constexpr std::uint16_t minutes_per_day = 1440;

struct CallMinutes {
  std::uint16_t total;  // the whole call
  std::uint16_t today;  // since midnight, for a call that went past it
};

// Both end minutes count, so a call that starts and ends in the same minute is 1. A clock below
// the logon minute is taken as one midnight passed: logon 1430 and now 10 give 10 - 1430 + 1 +
// 1440 = 21 in total, of which minutes 0 to 10, that is 11, fall today.
CallMinutes minutes_of_call(std::uint16_t now, std::uint16_t logon_minute) {
  if (now < logon_minute) {
    return {static_cast<std::uint16_t>(now - logon_minute + 1 + minutes_per_day),
            static_cast<std::uint16_t>(now + 1)};
  }
  const auto minutes = static_cast<std::uint16_t>(now - logon_minute + 1);
  return {minutes, minutes};
}

void log_exit() {
  util::Text line = "@SYSDATE@ (@SYSTIME@) ";
  if (pcboard_dat().multi_node) line += "($NODE$)";
  line += " $NAME$ Off ";
  line += door_environment().run_mode == 'G' ? "Automatically" : "Abnormally";
  display::log_line(line);
  display::log_line(asterisks);
}

void hand_over_event() {
  display::show_and_log("Scheduled Event ran at @SYSTIME@", false);
  display::log_line(asterisks);
  const std::string_view system_dir = door_environment().system_dir;
  files::move_file(util::path_join(system_dir, "EVENT.SYS"),
                   util::path_join(system_dir, "EVENT.BAT"));
  state().event_ran = true;
}

}  // namespace

const CloseDownState& close_down() {
  return state();
}

void close_down_init() {
  state() = CloseDownState{};
}

void close_down_statistics() {
  using namespace kit::terminal;
  // A Q at the front of the stacked input skips the closing display file; the minutes and the log
  // lines still follow.
  const bool quiet =
      !line_input().stacked_input.empty() && line_input().stacked_input.front() == 'Q';
  const PcboardSysRecord& sys = pcboard_sys().image;
  const CallMinutes minutes =
      minutes_of_call(util::minutes_now(), sys.get(PcboardSysFields::logon_minute));
  // Today's share is booked, while the caller is shown the whole call below.
  book_call(minutes.today);
  reset_line_counter(line_counter_closing);
  if (!quiet) {
    display::display_file(pcboard_dat().abnormal_end_display, display::display_mode_closing);
  }

  new_line();
  display::set_param(&display::MacroState::param_5w, minutes.total);
  display::show_and_log("Minutes Used: $5W$", true);
  new_line();
  default_colour();
  log_exit();

  if (event_check(0)) hand_over_event();
  if (sys.get(PcboardSysFields::sysop_next) == 'X') {
    util::Text endpcb = door_environment().system_dir.view();
    endpcb += "\\ENDPCB";
    files::create_empty_file(endpcb);
  }
  // Comes after the X test above, so an X set here does not create ENDPCB in the same close-down.
  if (pcboard_dat().exit_to_dos_after_caller && sys.get(PcboardSysFields::sysop_next) == ' ')
    set_sysop_next('X');
  mark_closing_down();
}

void door_exit() {
  using namespace kit::terminal;
  const bool local = door_environment().local_mode;
  // Read once, so that the close-down and the PCBOARD.SYS write act on the same answer.
  const bool abnormal_end = key_input().session_ending;
  if (!local && abnormal_end) {
    close_down_statistics();
    hang_up();
    if (state().event_ran || pcboard_dat().off_hook_after_abnormal_end) go_off_hook();
  }
  // The sysop's keys act up to here, and not in the drain that follows the write-back.
  close_sysop_keys();
  // Another board's drop file goes one way: that board reads nothing back. PCBOARD.SYS, the
  // write a full disk fails, is made ready first and put in place after the user record: the
  // board finds both new, or both as they were.
  if (local) {
    if (drop_file_written_back()) store_user_record();
    sysop::status_line_remove();
  } else if (drop_file_written_back()) {
    set_conference_word(user_record().get(UserFields::last_conference));
    store_pcboard_sys(abnormal_end, store_user_record);
  }
  port_close();
  files::close_debug_trace();
  std::exit(0);
}

}  // namespace kit::session
