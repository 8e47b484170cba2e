/*
 * Plays the part of an ANSI terminal on the local screen and wraps the local keyboard, window and
 * colours. Text written to console_output reaches ansi_screen_write through the file's write
 * operation; plain runs go to the screen in screen_attribute, while escape sequences pass through
 * sequence_character to perform. One ConsoleState holds the colours, the half-read sequence and
 * the pending scan code between calls. console_init must run before output, since it starts the
 * platform screen and installs that write operation.
 */
#include "kit/terminal/console.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/console_display.h"
#include "platform/console/keyboard.h"
#include "platform/console/video.h"

namespace kit::terminal {

namespace {

ConsoleState& state() {
  static ConsoleState instance;
  return instance;
}

// ANSI colour index 0-7 (black, red, green, yellow, blue, magenta, cyan, white) as PC colours.
constexpr std::uint8_t ansi_colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void screen_text(std::string_view text) {
  if (!text.empty()) platform::write_text(text, state().screen_attribute);
}

void move_cursor(int column, int row) {
  local_goto(column, row);
  state().cursor_positioned = true;
}

void set_colours() {
  ConsoleState& c = state();
  // Bold and blink carry over from the present attribute until a 0 clears them. "0;1;33" resets,
  // sets bold and picks PC colour 6, which gives 6 + 8 = 0x0E.
  bool bold = c.screen_attribute & 0x08;
  bool blink = c.screen_attribute & 0x80;
  for (int i = 0; i < c.parameter_count; ++i) {
    const std::uint8_t value = c.parameters[static_cast<std::size_t>(i)];
    if (value == 0) {
      c.ansi_foreground = 7;
      c.ansi_background = 0;
      bold = false;
      blink = false;
    } else if (value == 1) {
      bold = true;
    } else if (value == 5) {
      blink = true;
    } else if (value >= 30 && value <= 37) {
      c.ansi_foreground = ansi_colour_map[value - 30];
    } else if (value >= 40 && value <= 47) {
      c.ansi_background = ansi_colour_map[value - 40];
    }
  }
  // Foreground and background are each 0 to 7, so bits 3 and 7 are still clear and adding 8 and
  // 128 below cannot carry into another field.
  auto attribute = static_cast<std::uint8_t>(c.ansi_foreground + 16 * c.ansi_background);
  // A monochrome adapter shows any background as reverse video.
  if (c.ansi_background != 0 && platform::bios_video_mode() == platform::video_mode_monochrome) {
    attribute &= 0xF0;
  }
  if (bold) attribute += 8;
  if (blink) attribute += 128;
  c.screen_attribute = attribute;
}

void perform(char command) {
  ConsoleState& c = state();
  // Parameters left out of the sequence are 1, so ESC [ A moves up one row and ESC [ H goes to (1,
  // 1). For H and f the row comes first: "5;10" is row 5, column 10.
  const int p1 = c.parameters[0];
  const int p2 = c.parameters[1];
  switch (command) {
    case 'A':
      move_cursor(local_x(), local_y() - p1);
      break;
    case 'B':
      move_cursor(local_x(), local_y() + p1);
      break;
    case 'C':
      move_cursor(local_x() + p1, local_y());
      break;
    case 'D':
      move_cursor(local_x() - p1, local_y());
      break;
    case 'H':
    case 'f':
      move_cursor(p2, p1);
      break;
    case 'J':
      // Clears the current window only, so the status rows survive while the window ends above
      // them.
      local_clear_screen();
      break;
    case 'K':
      local_clear_eol();
      break;
    case 'm':
      set_colours();
      break;
    case 's':
      c.saved_column = local_x();
      c.saved_row = local_y();
      break;
    case 'u':
      move_cursor(c.saved_column, c.saved_row);
      break;
    default:
      break;
  }
}

// Takes one character of an escape sequence.
void sequence_character(char ch) {
  ConsoleState& c = state();
  // Characters that match no branch are skipped, which is how the "[" after ESC passes. In
  // "[1;33m" the semicolon stores 1 in the first slot, and the letter stores 33 in the second and
  // ends the sequence. In "[;5H" the first slot has no digits and keeps its 1.
  if (ch >= '0' && ch <= '9') {
    c.current_number = static_cast<std::uint8_t>(c.current_number * 10 + (ch - '0'));
    c.digit_seen = true;
  } else if (ch == ';') {
    // Ten slots are filled at most; later numbers are dropped, which keeps the index inside the
    // array.
    if (c.parameter_count < ansi_parameter_slots) {
      ++c.parameter_count;
      if (c.digit_seen) {
        c.parameters[c.parameter_count - 1u] = c.current_number;
        c.digit_seen = false;
      }
      c.current_number = 0;
    }
  } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
    if (c.parameter_count < ansi_parameter_slots && c.digit_seen) {
      ++c.parameter_count;
      c.parameters[c.parameter_count - 1u] = c.current_number;
    }
    perform(ch);
    c.in_sequence = false;
  }
}

std::uint16_t console_write_operation(TextFile& file) {
  // Serves write, flush and close alike: the buffer is performed on the screen and then marked
  // empty, so nothing is shown twice.
  ansi_screen_write(
      std::string_view(reinterpret_cast<const char*>(file.buffer), file.buffer_position));
  file.buffer_position = 0;
  return 0;
}

std::uint16_t console_open_operation(TextFile& file, TextOpening) {
  file.read_or_write = console_write_operation;
  file.flush = console_write_operation;
  file.close = console_write_operation;
  file.buffer_position = 0;
  return 0;
}

}  // namespace

const ConsoleState& console() {
  return state();
}

void clear_cursor_positioned() {
  state().cursor_positioned = false;
}

TextFile& console_output() {
  static TextFile file;
  return file;
}

void console_init() {
  platform::console_start();
  ConsoleState& c = state();
  c = ConsoleState{};
  const platform::VideoState& v = platform::video();
  c.screen_attribute = platform::cell_at(v.cursor_column, v.cursor_row).attribute;

  const char* pcb = std::getenv("PCB");
  const char* ovcrt = std::getenv("OVCRT");
  if (pcb != nullptr && std::strstr(pcb, "/BIO") != nullptr) {
    c.direct_video = false;
  } else if (ovcrt != nullptr && *ovcrt != '\0') {
    c.direct_video = false;
  }
  platform::video_set_direct(c.direct_video);

  // Only the three colour bits are kept, because set_colours takes bold and blink from
  // screen_attribute: 0x9F gives foreground 7 and background 1.
  c.ansi_foreground = c.screen_attribute & 7;
  c.ansi_background = c.screen_attribute >> 4 & 7;

  // A 50-row screen reports 49, so text ends at row 48 and the status area takes 49 and 50. Where
  // this is not asked, the default of 23 stays.
  if (c.direct_video && (platform::bios_ega_info() & 0x08) == 0) {
    const std::uint8_t dl = platform::bios_font_rows_minus_one(c.last_text_row + 1);
    c.last_text_row = static_cast<std::uint8_t>(dl - 1);
  }
  // Must follow the lines above, as the window's height comes from last_text_row.
  full_window();

  TextFile& output = console_output();
  output.mode = TextMode::output;
  output.open = console_open_operation;
  console_open_operation(output, TextOpening::rewrite);
}

void ansi_screen_write(std::string_view work) {
  ConsoleState& c = state();
  platform::VideoBatch batch;
  std::size_t i = 0;
  while (i < work.size()) {
    if (!c.in_sequence) {
      const std::size_t escape = work.find('\x1b', i);
      if (escape == std::string_view::npos) break;
      screen_text(work.substr(i, escape - i));
      // Reset only when a new ESC is met. A sequence cut off at the end of one call skips this on
      // the next and goes on with the numbers it has.
      c.parameters.fill(1);
      c.parameter_count = 0;
      c.current_number = 0;
      c.digit_seen = false;
      c.in_sequence = true;
      i = escape + 1;
    }
    while (c.in_sequence && i < work.size()) sequence_character(work[i++]);
  }
  if (i < work.size()) screen_text(work.substr(i));
}

bool sysop_screen() {
  return !platform::console_device_choice().empty() && platform::console_open_failure().empty();
}

namespace {

// systemd's journal takes a service's standard error through a socket, and names that socket's
// device and inode in JOURNAL_STREAM ("dev:inode", systemd.exec(5)): no caller is on it.
bool standard_error_is_journal(const struct stat& info) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  return stream != nullptr &&
         std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) == stream;
}

}  // namespace

bool standard_error_for_sysop() {
  struct stat info {};
  // The order matters: info is read only after fstat has succeeded. A socket passes only if it is
  // the journal's.
  return !sysop_screen() && fstat(2, &info) == 0 &&
         (!S_ISSOCK(info.st_mode) || standard_error_is_journal(info)) &&
         !platform::is_callers_line("fd:2");
}

bool local_key_pressed() {
  // The second half of an extended key counts as a key, even when the BIOS has nothing more.
  return state().scan_code_pending || platform::bios_key_ready();
}

char local_read_key() {
  ConsoleState& c = state();
  if (c.scan_code_pending) {
    c.scan_code_pending = false;
    return static_cast<char>(c.pending_scan_code);
  }
  const std::uint16_t key = platform::bios_read_key();
  const auto ascii = static_cast<std::uint8_t>(key & 0xFF);
  // F1 arrives as 0x3B00: this call returns 0 and the next returns 0x3B. Whoever gets the 0 must
  // read again at once, or the scan code will pass for a typed character.
  if (ascii == 0) {
    c.scan_code_pending = true;
    c.pending_scan_code = static_cast<std::uint8_t>(key >> 8);
  }
  return static_cast<char>(ascii);
}

void local_window(int left, int top, int right, int bottom) {
  platform::set_window(left, top, right, bottom);
}

void full_window() {
  local_window(1, 1, platform::screen_columns, state().last_text_row + 2);
}
void window_to_row(int row) {
  local_window(1, 1, platform::screen_columns, row);
}

void local_goto(int column, int row) {
  // Relative moves can ask for less than 1: up 5 from row 3 gives -2, which becomes row 1.
  platform::goto_xy(column < 1 ? 1 : column, row < 1 ? 1 : row);
}

std::uint8_t local_x() {
  return static_cast<std::uint8_t>(platform::where_x());
}
std::uint8_t local_y() {
  return static_cast<std::uint8_t>(platform::where_y());
}

void local_clear_screen() {
  platform::clear_window(state().screen_attribute);
}
void local_clear_eol() {
  platform::clear_to_eol(state().screen_attribute);
}

void hide_cursor() {
  // Row last_text_row + 3, counted from 0 by the BIOS.
  platform::bios_set_cursor_position(0, static_cast<std::uint8_t>(state().last_text_row + 2), 0);
}

void normal_colour() {
  // The colour calls leave ansi_foreground and ansi_background alone, so the caller's colours are
  // still known at the next m sequence.
  state().screen_attribute = 0x0F;
}
void reverse_colour() {
  state().screen_attribute = 0x70;
}
void blink_colour() {
  state().screen_attribute = 0xF0;
}
void save_local_colour() {
  // There is one slot, so a second save before the restore replaces the first.
  state().saved_local_colour = state().screen_attribute;
}
void restore_local_colour() {
  state().screen_attribute = state().saved_local_colour;
}

}  // namespace kit::terminal
