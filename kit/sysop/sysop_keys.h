// The sysop's function, Alt and arrow keys on the local keyboard.
#pragma once

#include <cstdint>

namespace kit::sysop {

// Performs the key's action, then redraws the status area.
void sysop_key(std::uint8_t scan_code);
// Reads the scan code that follows a 0 from the local keyboard and acts on it.
void read_sysop_key();

}  // namespace kit::sysop
