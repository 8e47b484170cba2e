// The BIOS printer service (int 17h). Printer port n (0 = LPT1) writes to the host file or device
// that TESLPT<n+1> names; without one every character times out, as an absent printer does.
#pragma once

#include <cstdint>

namespace platform {

// Status bits as int 17h returns them in AH.
inline constexpr std::uint8_t printer_time_out = 0x01;
inline constexpr std::uint8_t printer_io_error = 0x08;
inline constexpr std::uint8_t printer_selected = 0x10;
inline constexpr std::uint8_t printer_not_busy = 0x80;

// Function 00h: prints one character on the port and returns the status.
std::uint8_t printer_print_char(std::uint8_t port, char c);
// Closes the host files the ports hold open.
void printer_close_all();

}  // namespace platform
