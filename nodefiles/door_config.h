// The lines of the node scan door's configuration file. Line 1 is the toolkit's: its first
// character picks the serial driver.
#pragma once

namespace nodefiles {

inline constexpr int config_usernet_line = 2;  // path of USERNET.DAT
inline constexpr int config_volpix_line = 3;   // path of VOLPIX.DAT
inline constexpr int config_lines = 3;         // further lines are not read

}  // namespace nodefiles
