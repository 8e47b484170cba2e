#include "kit/session/door_environment.h"

#include <cstdlib>
#include <cstring>

#include "util/counters.h"
#include "util/file_names.h"

namespace kit::session {
namespace {

DoorEnvironment& state() {
  static DoorEnvironment environment;
  return environment;
}

constexpr std::string_view line_option = "--line";

// Numbers count from 1; one past the end gives an empty text, so the third of two parameters can
// be asked for without a check.
std::string_view parameter(std::size_t number) {
  const auto& parameters = door_environment().parameters;
  return number <= parameters.size() ? std::string_view(parameters[number - 1]) : "";
}

}  // namespace

const DoorEnvironment& door_environment() {
  return state();
}

void set_use_bios_port(bool bios) {
  state().use_bios_port = bios;
}

void set_door_title(std::string_view title) {
  state().door_title = title;
}

void set_run_mode(char mode) {
  state().run_mode = mode;
}

void set_local_mode(bool local) {
  state().local_mode = local;
}

void set_start_dir(std::string_view directory) {
  state().start_dir = directory;
}

void set_door_home_dir(std::string_view directory) {
  state().door_home_dir = directory;
}

void set_system_dir(std::string_view directory) {
  DoorEnvironment& environment = state();
  environment.system_dir = directory;
  // A drive root such as C:\ is kept as C: so that joining names adds the backslash once.
  if (environment.system_dir.size() == 3) environment.system_dir.truncate(2);
  environment.doorbat_path = util::path_join(environment.system_dir, "$DOOR.BAT");
  environment.pcboard_sys_path = util::path_join(environment.system_dir, "PCBOARD.SYS");
}

void clear_door_environment() {
  state() = DoorEnvironment{};
}

void door_environment_init(int argc, const char* const* argv) {
  clear_door_environment();
  DoorEnvironment& environment = state();
  environment.kit_version = "3.40 of 04-01-91";
  environment.start_seconds = static_cast<std::int32_t>(util::seconds_now());

  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == line_option) {
      if (i + 1 < argc) environment.line_setting = argv[++i];
      environment.line_option_lacks_value = environment.line_setting.empty();
    } else if (argument.starts_with(line_option) && argument[line_option.size()] == '=') {
      environment.line_setting = argument.substr(line_option.size() + 1);
      environment.line_option_lacks_value = environment.line_setting.empty();
    } else {
      environment.parameters.emplace_back(argument);
    }
  }
  environment.config_file_name = parameter(1);
  set_system_dir(parameter(2));
  std::string_view mode = parameter(3);
  if (!mode.empty()) environment.run_mode = mode[0];
  environment.run_mode_nonstop = mode.size() == 2 && mode[1] == 'G';
  // A host has no COMSPEC as a rule: the sysop's login shell takes its place. A name too long to
  // keep whole is no name: the shell then returns at once rather than run a cut-off path.
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr) comspec = std::getenv("SHELL");
  if (comspec == nullptr) comspec = "/bin/sh";
  if (std::strlen(comspec) <= util::Text::capacity) environment.comspec_path = comspec;
}

}  // namespace kit::session
