// Start-up of the toolkit's modules, in the fixed order in which they depend on one another, and
// of the session: a door's main program calls kit_startup first, then door_init.
#pragma once

#include <cstdint>

namespace kit::session {

// The site code of "Can't open" for the door's configuration file, whoever reads it.
inline constexpr std::uint16_t site_config_file = 10000;

// Module initialisation: every module's state set afresh, the session records cleared, the command
// line and COMSPEC taken.
void kit_startup(int argc, const char* const* argv);

// Remote mode: start_dir, and line 1 of the door's configuration file, whose first letter I or H
// picks the interrupt driver for a caller on a modem.
void read_config_line_1();

// The session from the drop file the board left (or the sysop's own in local mode): the caller,
// the board's settings with the port they name, the user record; the board's default colour on
// the screen.
void load_session();

// Start-up: the parameters checked, the session loaded, the serial port opened, the status area,
// the door's file names and the event check.
void door_init();

// Local mode takes the sysop's keys from the console: a door that waits for keys calls this after
// door_init, so that a run without a terminal (from a script, TESCONSOLE=none) ends at once
// with a fatal error in place of waiting for ever.
void require_local_console();

}  // namespace kit::session
