/*
 * Blocks the door in a DOS command processor on the sysop's screen, then returns to the door's
 * directory and has the interrupted input line drawn again.
 */
#include "kit/sysop/sysop_shell.h"

#include "kit/display/caller_log.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/terminal/console.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "kit/terminal/text_file.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "util/bounded_string.h"

namespace kit::sysop {

void sysop_shell() {
  namespace terminal = kit::terminal;
  const kit::session::DoorEnvironment& environment = kit::session::door_environment();
  terminal::full_window();
  terminal::local_clear_screen();
  terminal::new_line();
  terminal::new_line();
  kit::display::show_and_log("Sysop exited to DOS at @SYSTIME@", true);
  terminal::drain_output();
  util::Text return_line("Type EXIT to return to ");
  return_line += environment.door_title.view();
  terminal::text_write_line(terminal::console_output());
  terminal::text_write_line(terminal::console_output(), return_line);

  // What the command processor answers, or that there is none, changes nothing for the door.
  platform::dos_exec(environment.comspec_path.view());

  // A directory change made in the command processor can outlast it, so the door goes back to
  // start_dir; a failure goes to run_time_error with the DOS code.
  const platform::DosResult back_home =
      platform::dos_set_current_directory(environment.start_dir.view());
  if (!back_home.ok()) kit::files::run_time_error(back_home.ax);
  terminal::local_clear_screen();
  terminal::output().line_counter = 1;
  terminal::new_line();
  terminal::new_line();
  kit::display::show_and_log("Sysop back from DOS at @SYSTIME@", true);
  terminal::new_line();
  // This comes last because setting the counter to 1 above would wipe the request, which is itself
  // a counter value that the line editor checks on its next turn.
  terminal::redraw_input();
}

}  // namespace kit::sysop
