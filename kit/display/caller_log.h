// The caller log (one 62-character line per event), and messages shown and logged in one step.
#pragma once

#include <string_view>

namespace kit::display {

// Appends the expanded text as one line of the log, its control characters blanks. A log that
// cannot be opened, or a line the disk has no room for, is reported as the file layer reports a
// failed call; the session goes on.
void log_line(std::string_view text);
// Shows the text in white when show is set; logs it indented by 6 blanks in every case.
void show_and_log(std::string_view text, bool show);

}  // namespace kit::display
