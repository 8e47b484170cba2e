// The door's session variables from the command line and the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/bounded_string.h"

namespace kit::session {

struct DoorEnvironment {
  util::BoundedString<37> kit_version;
  util::BoundedString<20> door_title;
  util::BoundedString<50> config_file_name;
  util::BoundedString<50> system_dir;
  char run_mode = '-';
  bool run_mode_nonstop = false;
  bool local_mode = false;
  // Host paths run longer than DOS's: cut short, the start directory or the command processor
  // would name another one, or none.
  util::Text start_dir;
  util::Text doorbat_path;
  util::Text pcboard_sys_path;
  util::Text comspec_path;
  std::int32_t start_seconds = 0;
  bool use_bios_port = true;
  util::BoundedString<50> door_home_dir;  // read by $PLAY$ and the display files
  // The caller's line as the --line option names it, in TESCOM<n>'s words; empty without one.
  util::Text line_setting;
  bool line_option_lacks_value = false;

  std::vector<std::string> parameters;  // the command line after the program name
};

// Other modules change it through the calls below.
const DoorEnvironment& door_environment();
// Which driver the serial port uses from its next open: the BIOS's, or its own interrupt driver.
void set_use_bios_port(bool bios);
// The door's name, as the status line shows it.
void set_door_title(std::string_view title);
// Start-up's settings, as it learns them: the mode, the directory the door started in, and the
// door's home for its own files.
void set_run_mode(char mode);
void set_local_mode(bool local);
void set_start_dir(std::string_view directory);
void set_door_home_dir(std::string_view directory);
// The board's system directory, and the paths built on it.
void set_system_dir(std::string_view directory);
// Every setting back to its initial value; the session records are left as they are.
void clear_door_environment();

// Module initialisation: the command line and COMSPEC taken. The option --line <line> (or
// --line=<line>) may stand anywhere; the positional parameters are the others, in their order.
void door_environment_init(int argc, const char* const* argv);

}  // namespace kit::session
