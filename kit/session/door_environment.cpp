#include "kit/session/door_environment.h"

#include <cstdlib>
#include <cstring>

#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "kit/terminal/text_file.h"
#include "platform/console/console_attach.h"
#include "platform/dos_files.h"
#include "util/counters.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::session {
namespace {

DoorEnvironment& state() {
  static DoorEnvironment environment;
  return environment;
}

constexpr std::uint16_t site_config_file = 10000;

std::string_view parameter(std::size_t number) {
  const auto& parameters = door_environment().parameters;
  return number <= parameters.size() ? std::string_view(parameters[number - 1]) : "";
}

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

void show_usage() {
  kit::terminal::ansi_screen_write(
      "\r\n"
      "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n"
      "Example: tessel tessel.cnf c:\\pcb2 LOCAL\r\n");
}

// Local mode: the sysop is the caller, on no line, with a fresh two hours.
void local_set_up() {
  DoorEnvironment& environment = state();
  environment.run_mode = 'K';
  environment.start_dir = current_directory();
  set_up_local_caller();
  read_pcboard_dat();
  load_user_record(1);
  if (pcboard_dat().local_graphics) set_graphics_mode(true);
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

void read_config_line_1() {
  DoorEnvironment& environment = state();
  environment.start_dir = current_directory();
  environment.use_bios_port = true;
  if (environment.config_file_name == "NONE") return;
  kit::terminal::TextFile config;
  kit::terminal::assign_text_file(config, environment.config_file_name);
  if (kit::terminal::text_reset(config) != 0) kit::files::open_failure(site_config_file);
  util::Text line;
  kit::terminal::text_read_line(config, line);
  util::upper_text(line);
  kit::terminal::text_close(config);
  if (!pcboard_sys().local_caller && !line.empty() && (line[0] == 'I' || line[0] == 'H'))
    environment.use_bios_port = false;
}

const DoorEnvironment& door_environment() {
  return state();
}

void set_use_bios_port(bool bios) {
  state().use_bios_port = bios;
}

template <std::size_t N>
void set_environment(util::BoundedString<N> DoorEnvironment::*setting, std::string_view text) {
  state().*setting = text;
}
template void set_environment(util::BoundedString<20> DoorEnvironment::*, std::string_view);
template void set_environment(util::BoundedString<50> DoorEnvironment::*, std::string_view);
template void set_environment(util::Text DoorEnvironment::*, std::string_view);

void set_environment(char DoorEnvironment::*setting, char value) {
  state().*setting = value;
}

void set_environment(bool DoorEnvironment::*setting, bool value) {
  state().*setting = value;
}

void set_parameter(std::size_t number, std::string_view value) {
  state().parameters[number - 1] = value;
}

void clear_door_environment() {
  state() = DoorEnvironment{};
}

void door_environment_init(int argc, const char* const* argv) {
  clear_door_environment();
  DoorEnvironment& environment = state();
  environment.kit_version = "3.40 of 04-01-91";
  clear_pcboard_sys();
  clear_user_record();
  clear_pcboard_dat();
  clear_resource_files();
  kit::terminal::reset_line_counter(0);
  kit::sysop::clear_activity_letter();
  environment.start_seconds = static_cast<std::int32_t>(util::seconds_now());

  for (int i = 1; i < argc; ++i) environment.parameters.emplace_back(argv[i]);
  environment.config_file_name = parameter(1);
  environment.system_dir = parameter(2);
  // A drive root such as C:\ is kept as C: so that joining names adds the backslash once.
  if (environment.system_dir.size() == 3) environment.system_dir.truncate(2);
  std::string_view mode = parameter(3);
  if (!mode.empty()) environment.run_mode = mode[0];
  environment.run_mode_nonstop = mode.size() == 2 && mode[1] == 'G';

  environment.doorbat_path = util::path_join(environment.system_dir, "$DOOR.BAT");
  environment.pcboard_sys_path = util::path_join(environment.system_dir, "PCBOARD.SYS");
  // A host has no COMSPEC as a rule: the sysop's login shell takes its place. A name too long to
  // keep whole is no name: the shell then returns at once rather than run a cut-off path.
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr) comspec = std::getenv("SHELL");
  if (comspec == nullptr) comspec = "/bin/sh";
  if (std::strlen(comspec) <= util::Text::capacity) environment.comspec_path = comspec;
}

void door_init() {
  DoorEnvironment& environment = state();
  environment.door_title = "Tessel";
  kit::files::install_error_hooks();
  if (environment.parameters.size() < 2) {
    show_usage();
    kit::files::error_exit(" Invalid command parameters");
  }
  environment.local_mode = environment.parameters.back() == "LOCAL";

  if (environment.local_mode) {
    local_set_up();
  } else {
    load_pcboard_sys();
    read_pcboard_dat();
    read_config_line_1();
    load_user_record(pcboard_sys().image.get(PcboardSysFields::user_number));
  }
  // The node and the caller are known now: an attachable console can be offered under them.
  platform::console_attach_offer(pcboard_dat().node_number.view(),
                                 pcboard_sys().caller_full_name.view());

  kit::terminal::normal_colour();
  kit::terminal::port_open();
  kit::terminal::check_carrier();
  kit::sysop::status_line_start();
  environment.door_home_dir = environment.start_dir.view();
  build_resource_names();
  start_debug_trace();
  kit::terminal::clear_stacked_input();
  event_check(1);
}

}  // namespace kit::session
