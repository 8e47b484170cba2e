/*
 * Sends text to the caller's line, the debug trace, the printer and the local screen, and keeps
 * the state that paging and line editing rely on. The other output functions end in send_text,
 * which also polls host signals and the sysop's keyboard, so a long listing stays interruptible.
 * Along the way it records the unfinished line in current_line, which erase_line measures, while
 * new_line raises the line counter. Colour functions mostly build a sequence and remember it in
 * last_colour; the caller has to send it.
 */
#include "kit/terminal/output.h"

#include <array>
#include <cstring>

#include "kit/display/macros.h"
#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/printer.h"
#include "kit/terminal/serial_port.h"
#include "kit/terminal/text_file.h"
#include "platform/cpu.h"
#include "util/text.h"

namespace kit::terminal {

namespace {

OutputState& state() {
  static OutputState instance;
  return instance;
}

constexpr char ctrl_k = 11;
constexpr char bell = 7;

constexpr std::array<std::string_view, 9> fixed_colour_codes = {
    "0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0"};

// Indexed by the PC colour number as it stands in a text attribute.
constexpr std::array<std::string_view, 16> foreground_codes = {
    ";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
// Both tables hold pieces to append after a leading "0", so an empty entry means the reset already
// gives that colour. Entries from 8 up add blinking, the top bit of a PC attribute: background 1
// with foreground 15 gives "0;1;44".
constexpr std::array<std::string_view, 16> background_codes = {
    "",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};

bool sys_flag_on(session::PcboardSysFields::Text flag) {
  return session::flag_on(session::pcboard_sys().image, flag);
}

// 'A' is 65, so 17 less 7 gives 10, and 'F' gives 15. Lower-case 'a' gives 42 and a zero byte -48,
// which at_x_colour rejects as out of range.
int hex_digit(char c) {
  int value = static_cast<unsigned char>(c) - 48;
  return value > 9 ? value - 7 : value;
}

}  // namespace

const OutputState& output() {
  return state();
}
void output_init() {
  // Assigns into the one static instance, so references handed out by output() stay valid and show
  // the fresh values.
  state() = OutputState{};
}

void reset_line_counter(std::int16_t lines) {
  state().line_counter = lines;
}

void set_type_ahead(std::string_view keys) {
  state().type_ahead = keys;
}

bool take_type_ahead(std::uint8_t& key) {
  util::Text& keys = state().type_ahead;
  if (keys.empty()) return false;
  key = static_cast<std::uint8_t>(keys.front());
  keys = keys.view().substr(1);
  keys.data()[keys.size()] = 0;  // no stale copy of a typed key (a password) behind the end
  return true;
}

void drop_type_ahead() {
  util::Text& keys = state().type_ahead;
  // Zeroes the whole buffer, not just the part in use, since keys already taken may have left
  // bytes further on.
  explicit_bzero(keys.data(), keys.capacity);
  keys.clear();
}

void set_current_line(std::string_view text) {
  state().current_line = text;
}

void restore_colour(const util::BoundedString<30>& sequence) {
  state().last_colour = sequence;
  send_text(sequence);
}

void watch_local_keyboard() {
  act_on_host_signals();
  // Once closed, local keys stay unread, but host signals are still acted on above.
  if (state().sysop_keys_closed || !local_key_pressed()) return;
  char key = local_read_key();
  if (key == 0) {
    sysop::take_extended_key();
  } else if (key == ctrl_k) {
    platform::InterruptsDisabled lock;  // the receive interrupt empties the same queues
    cancel_output();
  } else if (static_cast<std::uint8_t>(key) != key_session_over) {
    // Typed ahead, that code would end the session. A full type-ahead drops the key: the
    // sysop's keys must keep being read.
    if (!state().type_ahead.full()) state().type_ahead += key;
  }
}

void close_sysop_keys() {
  state().sysop_keys_closed = true;
}

void send_text(std::string_view text) {
  if (state().line_counter > 8000) {
    // The counter has to change before show_line, which comes back into this function through
    // show_text and would otherwise meet the same condition again.
    state().line_counter = line_counter_cancelled;
    show_line("^K");
  }
  watch_local_keyboard();
  util::Text out(text);
  if (out.empty()) return;

  const auto& sys = session::pcboard_sys();
  if (!sys.local_caller) send_to_port(out);
  if (files::fatal_errors().debug_trace_open) text_write(files::debug_trace_file(), out);
  if (printer().printer_echo) print_text(out);

  std::string_view local = out.view();
  // Only the local copy loses its leading bell; the line, trace and printer have already been
  // given the full text.
  if (local.front() == bell && !sys_flag_on(session::PcboardSysFields::caller_alarm_flag)) {
    local.remove_prefix(1);
  }
  if (local.empty()) return;
  if (local.front() == '\r') {
    state().current_line.clear();
  } else {
    // A leading line feed takes no column on the line the cursor is on; kept, it would be sent
    // again whenever the line is redrawn from current_line and blanked once more by erase_line.
    state().current_line += local.substr(local.front() == '\n' ? 1 : 0);
  }
  // current_line is updated above even when the local screen is off, because erasing and redrawing
  // the caller's line depend on it.
  if (sys_flag_on(session::PcboardSysFields::display_flag)) text_write(console_output(), local);
}

void send_char(char c) {
  send_text(std::string_view(&c, 1));
}

void new_line() {
  if (!session::pcboard_sys().local_caller) wait_output_room();
  check_carrier();
  // The carriage return empties current_line and the line feed adds nothing to it, so the next
  // line starts with no recorded columns.
  send_text("\r");
  send_text("\n");
  // Special codes are raised too, which is why check_more tests for the stopped code with >= and
  // not equality.
  state().line_counter = static_cast<std::int16_t>(state().line_counter + 1);
}

void send_line(std::string_view text) {
  send_text(text);
  new_line();
}

void show_text(std::string_view text) {
  util::Text copy(text);
  display::expand_macros(copy);
  send_text(copy);
}

void show_line(std::string_view text) {
  show_text(text);
  new_line();
}

void show_data(std::string_view text) {
  // No macros are expanded here, so "$YELLOW$" inside data appears as those characters instead of
  // changing the colour.
  util::Text copy(text);
  util::blank_controls(copy);
  send_text(copy);
}

void beep() {
  send_char(bell);
}

void send_spaces(std::uint8_t count) {
  if (count == 0) return;
  util::Text spaces;
  for (std::uint8_t i = 0; i < count; ++i) spaces += ' ';
  send_text(spaces);
}

void send_space() {
  send_spaces(1);
}

void send_clear_eol() {
  send_text("\x1b[K");
}

void erase_line(std::uint16_t extra) {
  if (printer().printer_echo) print_text("\n");
  // Must be read before the first carriage return, which clears current_line. Without graphics, 45
  // recorded characters and an extra 3 are overwritten by 48 spaces.
  std::size_t n = state().current_line.size();
  if (session::pcboard_sys().graphics_mode) {
    send_text("\r\x1b[K");
  } else {
    send_char('\r');
    send_spaces(static_cast<std::uint8_t>((extra + n) % 256));
    send_char('\r');
  }
  default_colour();
}

void cancel_output() {
  empty_port_queues();
  // The counter is how the cancellation reaches code that is still producing output; the
  // typed-ahead keys and stacked answers go as well, so they cannot answer a later prompt.
  state().line_counter = line_counter_ctrl_k;
  state().type_ahead.clear();
  clear_stacked_input();
}

util::BoundedString<30> colour_sequence(std::string_view code) {
  util::BoundedString<30> sequence;
  if (session::pcboard_sys().graphics_mode) {
    sequence = "\x1b[";
    sequence += util::BoundedString<30>(code).view();
    sequence += 'm';
  }
  // Without graphics mode this stores an empty sequence, so a later restore_colour sends no escape
  // codes to a plain terminal.
  state().last_colour = sequence;
  return sequence;
}

util::BoundedString<20> set_colour(int number) {
  // An unknown number returns nothing and leaves last_colour untouched.
  if (number < 0 || number >= static_cast<int>(fixed_colour_codes.size())) return {};
  std::string_view code = fixed_colour_codes[number];
  if (number == colour_default) {
    std::string_view board_default = session::pcboard_dat().default_colour_code;
    if (!board_default.empty()) code = board_default;
  }
  return colour_sequence(code);
}

void default_colour() {
  send_text(set_colour(colour_default));
}

// Reads the digits at positions 2 and 3, background first: "@X1F" gives background 1 and
// foreground 15. A shorter code is padded with zero bytes and ends in the range check, changing
// nothing.
util::BoundedString<30> at_x_colour(std::string_view code) {
  util::BoundedString<4> padded(code);
  while (padded.size() < 4) padded += '\0';
  int background = hex_digit(padded[2]);
  int foreground = hex_digit(padded[3]);
  // "00" is not black on black but a request to save the current colour, which "FF" below brings
  // back: a saved 0x1E splits into foreground 14 and background 1.
  if (foreground == 0 && background == 0) {
    save_local_colour();
    return {};
  }
  if (foreground == 15 && background == 15) {
    std::uint8_t saved = console().saved_local_colour;
    foreground = saved & 15;
    background = saved >> 4;
  }
  if (foreground < 0 || foreground > 15 || background < 0 || background > 15) return {};
  util::BoundedString<30> ansi_code("0");
  ansi_code += foreground_codes[foreground];
  ansi_code += background_codes[background];
  return colour_sequence(ansi_code);
}

}  // namespace kit::terminal
