// The local console: the sysop's screen and keyboard. Everything written to console_output passes
// the ANSI screen writer, which performs the caller's colour and cursor sequences on the local
// screen so that the sysop sees what the caller's terminal shows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/terminal/text_file.h"

namespace kit::terminal {

inline constexpr int ansi_parameter_slots = 10;

struct ConsoleState {
  std::uint8_t screen_attribute = 7;  // attribute of local output
  bool direct_video = true;           // false: output through the BIOS video services
  std::uint8_t last_text_row = 23;    // the status line uses the two rows below it
  std::uint8_t saved_local_colour = 0;
  bool cursor_positioned = false;  // an ANSI sequence moved the cursor; readers clear it

  // ANSI screen writer state, kept between writes so that a split sequence completes.
  std::uint8_t saved_column = 1, saved_row = 1;
  std::uint8_t ansi_foreground = 7;  // PC colour 0-7
  std::uint8_t ansi_background = 0;
  bool in_sequence = false;
  std::array<std::uint8_t, ansi_parameter_slots> parameters{};
  std::uint16_t parameter_count = 0;
  std::uint8_t current_number = 0;  // wraps modulo 256
  bool digit_seen = false;

  // local_read_key hands out an extended key as 0 and then its scan code.
  bool scan_code_pending = false;
  std::uint8_t pending_scan_code = 0;
};

// Read-only: the calls below and the colour calls are how other modules change it.
const ConsoleState& console();
// The reader of cursor_positioned has taken the move into account.
void clear_cursor_positioned();

// The program's standard output text. Its read-or-write and flush operation is the ANSI screen
// writer, so every write is on the local screen when the write returns; reopening it keeps the
// writer.
TextFile& console_output();

// Starts the local screen (platform::console_start) and sets this module up afresh: PCB "/BIO"
// or OVCRT choose BIOS output, the screen height gives last_text_row, the window is full_window
// and console_output's writer is installed.
void console_init();

// Performs the bytes on the local screen: plain text in screen_attribute, ESC [ ... sequences
// (cursor moves A B C D H f s u, clears J K, colours m). A sequence may be split across calls.
void ansi_screen_write(std::string_view bytes);

// Whether the sysop has a screen: TESCONSOLE names a terminal, or the controlling terminal is not
// the caller's line.
bool sysop_screen();
// Standard error reaches the sysop rather than the caller: the door shows no screen there, and it
// is neither a terminal a TESCOM<n> names nor an inherited socket.
bool standard_error_for_sysop();

bool local_key_pressed();
char local_read_key();  // 0 then the scan code for an extended key

void local_window(int left, int top, int right, int bottom);
void full_window();                    // (1, 1)-(80, last_text_row + 2)
void window_to_row(int row);           // (1, 1)-(80, row)
void local_goto(int column, int row);  // within the window; below 1 counts as 1
std::uint8_t local_x();
std::uint8_t local_y();
void local_clear_screen();  // in screen_attribute, cursor to the top left
void local_clear_eol();
void hide_cursor();  // BIOS cursor to column 1, row last_text_row + 3: below the screen

void normal_colour();   // white on black
void reverse_colour();  // black on light grey
void blink_colour();    // blinking black on light grey
void save_local_colour();
void restore_local_colour();

}  // namespace kit::terminal
