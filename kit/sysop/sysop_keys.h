// The sysop's function, Alt and arrow keys on the local keyboard.
#pragma once

#include <cstdint>

namespace kit::sysop {

// Performs the key's action, then redraws the status area.
void sysop_key(std::uint8_t scan_code);
// Reads the scan code that follows a 0 from the local keyboard and acts on it.
void read_sysop_key();
// F8: tells and logs the disconnect, shows TESDUMP and ends the session.
void sysop_disconnect();
// The rest of an extended key from the local keyboard: a sysop key while those are enabled,
// otherwise a scan code that is read and dropped. It never reaches the caller's input.
void take_extended_key();

}  // namespace kit::sysop
