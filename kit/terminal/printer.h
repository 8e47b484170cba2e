// The sysop's printer: the echo of everything sent to the caller (Alt-P), and printing on the
// printer PCBOARD.DAT names.
#pragma once

#include <string_view>

namespace kit::terminal {

struct PrinterState {
  bool printer_echo = false;  // every text send_text sends is printed too (Alt-P)
};

// Read-only: the calls below are how other modules change it.
const PrinterState& printer();
void printer_init();
void set_printer_echo(bool on);

// Prints on the printer PCBOARD.DAT names; a time-out switches both printer switches off. The
// whole text is printed, so that the echo of a long output line keeps its end.
void print_text(std::string_view text);

}  // namespace kit::terminal
