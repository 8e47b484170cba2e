// The caller log (one 62-character line per event), messages shown and logged in one step, and
// the sysop's printer.
#pragma once

#include <string_view>

namespace kit::display {

struct CallerLogState {
  bool printer_echo = false;  // every text send_text sends is printed too (Alt-P)
};

// Read-only: the calls below are how other modules change it.
const CallerLogState& caller_log();
void caller_log_init();
void set_printer_echo(bool on);

// Appends the expanded text as one line of the log, its control characters blanks. A log that
// cannot be opened, or a line the disk has no room for, is reported as the file layer reports a
// failed call; the session goes on.
void log_line(std::string_view text);
// Shows the text in white when show is set; logs it indented by 6 blanks in every case.
void show_and_log(std::string_view text, bool show);
// Prints on the printer PCBOARD.DAT names; a time-out switches both printer switches off. The
// whole text is printed, so that the echo of a long output line keeps its end.
void print_text(std::string_view text);

}  // namespace kit::display
