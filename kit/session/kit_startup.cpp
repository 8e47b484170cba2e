#include "kit/session/kit_startup.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "kit/display/macros.h"
#include "kit/files/buffered_files.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/door_exit.h"
#include "kit/session/drop_files.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/sysop/node_status.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/printer.h"
#include "kit/terminal/serial_port.h"
#include "kit/terminal/text_file.h"
#include "nodefiles/shared_record_file.h"
#include "platform/console/console_attach.h"
#include "platform/console/console_display.h"
#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/dos_path.h"
#include "platform/host_log.h"
#include "platform/host_signals.h"
#include "util/counters.h"
#include "util/file_names.h"
#include "util/saved_text.h"
#include "util/text.h"

namespace kit::session {
namespace {

// As DOS names it: drive, colon, backslash and the path below the root.
util::Text current_directory() {
  std::string below_root;
  platform::dos_get_current_directory(0, below_root);
  util::Text directory;
  directory += static_cast<char>('A' + platform::dos_current_drive());
  directory += ":\\";
  directory += below_root;
  return directory;
}

// What the board's settings ask of start-up as soon as they are read, whichever file the
// session came from: a word on a PCBOARD.DAT of a version the door was not tested with, and the
// caller's port as the board names it. The port is taken up only with its line named, so that
// a fatal error from here on can open it to tell the caller.
void take_up_board_settings() {
  const PcboardDat& dat = pcboard_dat();
  if (dat.untested_version)
    kit::terminal::ansi_screen_write("Warning: not tested with this version of PCBoard!\r\n");
  name_callers_line(dat.comm_port);
  kit::terminal::configure_port(dat.comm_port, dat.cts_ignored,
                                pcboard_sys().image.get(PcboardSysFields::graphics_mode) == '7');
}

// The board's default colour on the screen from here on.
void write_default_colour() {
  util::Text sequence("\x1b[");
  sequence += pcboard_dat().default_colour_code.view();
  sequence += "m";
  kit::terminal::ansi_screen_write(sequence);
}

void read_board_settings() {
  read_pcboard_dat();
  take_up_board_settings();
  write_default_colour();
}

void show_usage() {
  kit::terminal::ansi_screen_write(
      "\r\n"
      "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n"
      "Example: tessel tessel.cnf c:\\pcb2 LOCAL\r\n");
}

// Local mode: the sysop is the caller, on no line, with a fresh two hours.
void local_set_up() {
  set_run_mode('K');
  set_start_dir(current_directory());
  set_up_local_caller();
  if (drop_file_written_back()) {
    read_board_settings();
    load_user_record(1);
  } else {
    set_up_local_sysop();
    take_up_board_settings();
    write_default_colour();
  }
  if (pcboard_dat().local_graphics) set_graphics_mode(true);
}

// A system directory that is not there would fail every file in it under a name the sysop never
// typed (upper-cased, with a backslash): the directory is named as given.
void check_system_dir() {
  const DoorEnvironment& environment = door_environment();
  platform::DosFindData found;
  const platform::DosResult r =
      platform::dos_find_first(util::path_join(environment.system_dir, "*.*"), 0x16, found);
  if (r.ok() || r.ax != platform::dos_error::path_not_found) return;
  const std::string typed = environment.parameters[1];
  platform::host_log_failure(typed, {typed, platform::map_dos_path(typed).path, ENOENT, ""});
  kit::files::error_exit("System directory not found: " + typed);
}

// A TESCOM<n> line the board handed over is not used for a session with no line: say so, since
// the sysop set it for a caller.
void tell_unused_lines() {
  const bool local_caller = pcboard_sys().local_caller;
  const std::string drop = std::string(drop_file_name(drop_file().kind));
  const std::string no_port = drop_file().kind == DropFileKind::pcboard_sys
                                  ? "PCBOARD.DAT line 52 names no port"
                                  : drop + " names no port";
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "TESCOM" + std::to_string(n);
    if (std::getenv(name.c_str()) == nullptr) continue;
    if (local_caller)
      platform::host_log_line(drop + " shows a local caller: " + name + " not used");
    else if (kit::terminal::serial_port().port_number == 0)
      platform::host_log_line(no_port + ": " + name + " not used");
  }
}

void start_debug_trace() {
  if (!kit::files::file_layer().debug_switch) return;
  kit::files::open_debug_trace();
  // A capture file that would not open leaves the trace off; its first line is not for the screen.
  if (!kit::files::fatal_errors().debug_trace_open) return;
  const PcboardSysState& sys = pcboard_sys();
  util::Text line(util::date_text());
  line += " ";
  line += util::time_text();
  line += " (";
  line += sys.connect_text;
  line += ") ";
  line += sys.caller_full_name;
  kit::terminal::text_write_line(kit::files::debug_trace_file(), line);
}

}  // namespace

void kit_startup(int argc, const char* const* argv) {
  // The run-time support: the CPU and the memory DOS leaves the program.
  platform::cpu_start();
  platform::dos_memory_init();
  // A hang-up or a termination request from here on waits for the session to act on it.
  platform::install_host_signals();

  nodefiles::shared_files_init();

  kit::terminal::console_init();
  // The host's side of failed file calls goes to the system log under the program's name.
  const std::string_view program = argc > 0 ? argv[0] : "korvane";
  platform::host_log_open(program.substr(program.rfind('/') + 1),
                          kit::terminal::standard_error_for_sysop());
  if (const std::string& failure = platform::console_open_failure(); !failure.empty())
    platform::host_log_line("the sysop's terminal " + failure + ": no local screen");

  kit::files::file_layer_init();
  kit::files::set_diagnostic_output(&kit::terminal::console_output());
  kit::files::read_debug_switch();
  kit::files::read_retry_count();

  util::counters_init();
  util::saved_texts_init();

  // The door environment, with every session value it clears.
  kit::files::fatal_error_init();
  kit::files::buffered_files_init();
  kit::display::macros_init();
  kit::terminal::output_init();
  kit::terminal::printer_init();
  kit::terminal::line_input_init();
  kit::terminal::key_input_init();
  kit::session::time_limits_init();
  kit::session::close_down_init();
  kit::sysop::status_line_init();
  kit::sysop::node_status_init();
  kit::terminal::set_chat_request_check(kit::sysop::check_chat_request);
  door_environment_init(argc, argv);
  clear_pcboard_sys();
  clear_user_record();
  clear_pcboard_dat();
  clear_resource_files();
  clear_drop_file();
  kit::terminal::reset_line_counter(0);
  kit::sysop::clear_activity_letter();

  // The terminal core; fatal_error_init has already closed the debug trace.
  kit::terminal::serial_port_init();
}

void read_config_line_1() {
  set_start_dir(current_directory());
  set_use_bios_port(true);
  const DoorEnvironment& environment = door_environment();
  if (environment.config_file_name == "NONE") return;
  kit::terminal::TextFile config;
  kit::terminal::assign_text_file(config, environment.config_file_name);
  if (kit::terminal::text_reset(config) != 0) kit::files::open_failure(site_config_file);
  util::Text line;
  kit::terminal::text_read_line(config, line);
  util::upper_text(line);
  kit::terminal::text_close(config);
  if (!pcboard_sys().local_caller && !line.empty() && (line[0] == 'I' || line[0] == 'H'))
    set_use_bios_port(false);
}

void load_session() {
  find_drop_file();
  check_system_dir();
  if (door_environment().local_mode) {
    local_set_up();
  } else if (drop_file().kind == DropFileKind::pcboard_sys) {
    load_pcboard_sys();
    read_board_settings();
    read_config_line_1();
    load_user_record(pcboard_sys().image.get(PcboardSysFields::user_number));
  } else {
    load_drop_file();
    take_up_board_settings();
    read_config_line_1();
    write_default_colour();
  }
}

void door_init() {
  const DoorEnvironment& environment = door_environment();
  set_door_title("Tessel");
  kit::files::install_error_hooks();
  if (environment.parameters.size() < 2 || environment.line_option_lacks_value) {
    show_usage();
    kit::files::error_exit(" Invalid command parameters");
  }
  set_local_mode(environment.parameters.back() == "LOCAL");
  load_session();
  // The node and the caller are known now: an attachable console can be offered under them.
  platform::console_attach_offer(pcboard_dat().node_number.view(),
                                 pcboard_sys().caller_full_name.view());

  kit::terminal::normal_colour();
  if (!environment.local_mode) tell_unused_lines();
  kit::terminal::port_open();
  kit::terminal::check_carrier();
  kit::sysop::status_line_start();
  set_door_home_dir(environment.start_dir);
  build_resource_names();
  start_debug_trace();
  kit::terminal::clear_stacked_input();
  event_check(1);
}

void require_local_console() {
  if (door_environment().local_mode && !kit::terminal::sysop_screen())
    kit::files::error_exit(
        "LOCAL needs a terminal: none is set (TESCONSOLE=none, or no controlling terminal)");
}

}  // namespace kit::session
