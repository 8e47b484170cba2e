// The output path: every text the door shows goes through send_text, which feeds the caller's
// serial queue, the debug trace, the printer echo and the local screen, watches the sysop's
// keyboard on the way and keeps the line state the "more" prompts page by. Colour sequences for
// callers with graphics are built here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/bounded_string.h"

namespace kit::terminal {

// The fixed colours that set_colour takes (and the colour macro tokens name).
inline constexpr int colour_default = 0;
inline constexpr int colour_red = 1;
inline constexpr int colour_green = 2;
inline constexpr int colour_yellow = 3;
inline constexpr int colour_blue = 4;
inline constexpr int colour_magenta = 5;
inline constexpr int colour_cyan = 6;
inline constexpr int colour_white = 7;
inline constexpr int colour_gray = 8;

// Ranges of line_counter that mark listing states besides plain counting.
inline constexpr std::int16_t line_counter_stopped = 1000;    // caller answered No at "More:"
inline constexpr std::int16_t line_counter_cancelled = 2000;  // output cancelled with Ctrl-K
inline constexpr std::int16_t line_counter_ctrl_k = 9000;     // Ctrl-K not yet acknowledged
inline constexpr std::int16_t line_counter_nonstop = -30000;  // no prompt for a very long time
inline constexpr std::int16_t line_counter_closing = -10000;  // close-down

struct OutputState {
  // Lines since the last "more" prompt; written by the serial interrupt side too (cancel_output),
  // which the CPU lock keeps from running in the middle of a main-line write.
  std::int16_t line_counter = 0;
  util::Text type_ahead;    // local keys read during output, handed out first by get_key
  util::Text current_line;  // what was sent since the last carriage return
  util::BoundedString<30> last_colour;  // the last sequence colour_sequence built
  // The files are being written back: a sysop key from here on could change nothing stored.
  bool sysop_keys_closed = false;
};

// Read-only: the calls below are how other modules change it.
const OutputState& output();
void output_init();

// Starts the line count the "more" prompts page by afresh, or puts it in one of the ranges above.
void reset_line_counter(std::int16_t lines);
// Keys handed out by get_key before any other, in place of those still waiting there.
void set_type_ahead(std::string_view keys);
// The first key typed ahead, taken off; false when none is.
bool take_type_ahead(std::uint8_t& key);
// Keys typed ahead are dropped when other output got in the way; they may be part of a password,
// so no copy stays behind.
void drop_type_ahead();
// What the screen line now holds, for a line redrawn outside send_text.
void set_current_line(std::string_view text);
// Sends a colour sequence that colour_sequence built earlier, and takes it as the last again.
void restore_colour(const util::BoundedString<30>& sequence);

// Host signals acted on (act_on_host_signals), then one key from the sysop's keyboard, if one
// waits: function keys act at once, Ctrl-K cancels, other keys are typed ahead. send_text does
// it on every call.
void watch_local_keyboard();
// From the write-back on, the sysop's keys are left unread: what a key did (a lock-out, more
// time) would be told and logged but never stored.
void close_sysop_keys();
void send_text(std::string_view text);
void send_char(char c);
void new_line();
void send_line(std::string_view text);
void show_text(std::string_view text);  // expands macro tokens first
void show_line(std::string_view text);
// A text that callers wrote (a name or a city from the node files), shown as it stands: macro
// tokens and @X codes in it are plain characters, and a control character is shown as a blank,
// so that it acts on no viewer's screen.
void show_data(std::string_view text);
void beep();
void send_spaces(std::uint8_t count);
void send_space();
void send_clear_eol();
// Blanks the current output line and extra further columns.
void erase_line(std::uint16_t extra);
// Ctrl-K: drops everything queued both ways and marks the cancel. The main line calls it only
// with interrupts disabled.
void cancel_output();

// ESC "[" code "m" in graphics mode, otherwise empty; kept in last_colour as well.
util::BoundedString<30> colour_sequence(std::string_view code);
// Colour 0 is the board's default colour from PCBOARD.DAT once that is read.
util::BoundedString<20> set_colour(int number);
void default_colour();
// "@Xbf" (background, foreground hex digits) as a colour sequence; @X00 saves the local colour,
// @XFF brings it back.
util::BoundedString<30> at_x_colour(std::string_view code);

}  // namespace kit::terminal
