// Display files: the variant for the caller's graphics, language and security, shown line by line
// with macros and colour codes; help files with topics; the answer translation table.
#pragma once

#include <string_view>

namespace kit::display {

inline constexpr int display_mode_plain = 1;    // macros, $NOMACS$, $HELPFILE$
inline constexpr int display_mode_closing = 2;  // show_text per line, ";" in column 1 blanked
inline constexpr int display_mode_help = 4;     // topics and subtopics

void display_file(std::string_view base_name, int mode);
void show_display_file(std::string_view base_name);
void show_help_file(std::string_view base_name);
// A file an answer translation asked for: shown only when it exists and the access list allows it.
void display_request(std::string_view file_name);
// Translates the next answer word of stacked_input through the table file and pushes it back.
void xlat_answer(std::string_view table_name);

}  // namespace kit::display
