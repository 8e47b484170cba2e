#include "kit/session/kit_startup.h"

#include "kit/display/caller_log.h"
#include "kit/display/macros.h"
#include "kit/files/buffered_files.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/door_exit.h"
#include "kit/session/time_limits.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "nodefiles/shared_record_file.h"
#include "platform/cpu.h"
#include "platform/dos_memory.h"
#include "platform/host_signals.h"
#include "util/counters.h"
#include "util/saved_text.h"

namespace kit::session {

void kit_startup(int argc, const char* const* argv) {
  // The run-time support: the CPU and the memory DOS leaves the program.
  platform::cpu_start();
  platform::dos_memory_init();
  // A hang-up or a termination request from here on waits for the session to act on it.
  platform::install_host_signals();

  nodefiles::shared_files_init();

  kit::terminal::console_init();

  kit::files::file_layer_init();
  kit::files::read_debug_switch();
  kit::files::read_retry_count();

  util::counters_init();
  util::saved_texts_init();

  // The door environment, with every session value it clears.
  kit::files::fatal_error_init();
  kit::files::buffered_files_init();
  kit::display::macros_init();
  kit::display::caller_log_init();
  kit::terminal::output_init();
  kit::terminal::line_input_init();
  kit::terminal::key_input_init();
  kit::session::time_limits_init();
  kit::session::close_down_init();
  kit::sysop::status_line_init();
  door_environment_init(argc, argv);

  // The terminal core; fatal_error_init has already closed the debug trace.
  kit::terminal::serial_port_init();
}

}  // namespace kit::session
