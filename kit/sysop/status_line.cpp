/*
 * Draws the two rows below the caller's text and keeps the small state behind them. sysop_poll is
 * the centre: it saves colour and cursor, opens the window to the full screen, lets one of four
 * draw functions write through put and pad_to, then narrows the window and puts cursor and colour
 * back. The draw functions read the session and user records on each call, so a switch changed
 * elsewhere shows at the next redraw. status_line_start makes room before the first draw;
 * status_line_remove clears the rows and leaves the window at full height.
 */
#include "kit/sysop/status_line.h"

#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/printer.h"
#include "kit/terminal/text_file.h"
#include "util/mbf.h"
#include "util/text.h"

namespace kit::sysop {
namespace {

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace terminal = kit::terminal;
using kit::session::PcboardSysRecord;

// The last column a status row may write: a character in column 80 of the bottom row would
// scroll the screen.
constexpr int last_status_column = 79;
constexpr int ruler_positions = 70;

StatusLineState& state() {
  static StatusLineState instance;
  return instance;
}

// Writes what fits on the row up to the last status column. The rows show callers' records, so a
// byte that the screen writer would act on (a line feed, an escape sequence) shows as a blank
// instead of moving the cursor off the row.
void put(std::string_view text) {
  // From column 75 there is room for 80 - 75 = 5 characters, columns 75 to 79; from column 80
  // nothing is written.
  int room = last_status_column + 1 - terminal::local_x();
  if (room <= 0) return;
  if (text.size() > static_cast<std::size_t>(room)) text = text.substr(0, room);
  util::BoundedString<80> shown = text;
  for (char& c : shown)
    if (c == '\a' || c == '\b' || c == '\n' || c == '\r' || c == '\x1b') c = ' ';
  terminal::text_write(terminal::console_output(), shown);
}
void put(char c) {
  put(std::string_view(&c, 1));
}
void put_number(long value) {
  put(std::to_string(value));
}

// The next character goes to the column: back on the same row, or forward with spaces.
void pad_to(int column) {
  int x = terminal::local_x();
  if (x > column) {
    terminal::local_goto(column, terminal::local_y());
    return;
  }
  // The count runs on x, not on the real cursor, so the loop ends even where put has no room left.
  for (; x < column; ++x) put(' ');
}

void line_end() {
  // Goes round put, which would turn a line break into blanks.
  terminal::text_write_line(terminal::console_output());
}

bool switch_on(PcboardSysFields::Text flag) {
  return kit::session::flag_on(kit::session::pcboard_sys().image, flag);
}

void draw_prefix() {
  const auto& settings = kit::session::pcboard_dat();
  if (!settings.multi_node) {
    put(' ');
    return;
  }
  terminal::normal_colour();
  put(settings.node_number.view());
  put(' ');
  terminal::reverse_colour();
}

void draw_caller() {
  const auto& session = kit::session::pcboard_sys();
  const auto& image = session.image;
  const auto& user = kit::session::user_record();
  const auto& title = kit::session::door_environment().door_title;

  draw_prefix();
  put('(');
  put(session.connect_text.view());
  if (switch_on(PcboardSysFields::error_corrected)) put('E');
  put(") ");
  put(session.caller_full_name.view());
  put(" - ");
  put(user.get(UserFields::user_city));
  // The title ends at column 66 whatever its length: 20 characters start at 67 - 20 = 47. A name
  // and city that run past that point are overwritten.
  pad_to(67 - static_cast<int>(title.size()));
  put(title.view());
  put(' ');
  put(image.get(PcboardSysFields::logon_time));
  terminal::blink_colour();
  put(image.get(PcboardSysFields::sysop_next));
  terminal::reverse_colour();
  put(util::time_text().view());
  put(' ');
  line_end();

  if (session.current_security > 0) {
    put(" (");
    put(date_from_yymmdd(user.get(UserFields::last_date_on)).view());
    put(")  #On=");
    put_number(user.get(UserFields::times_on));
    put("  Sec");
    put_number(session.current_conference);
    put('=');
    put_number(session.current_security);
    put("  Up=");
    put_number(user.get(UserFields::upload_count));
    put('/');
    put(kilobytes_text(user.get(UserFields::upload_total)).view());
    put("  Dn=");
    put_number(user.get(UserFields::download_count));
    put('/');
    put(kilobytes_text(user.get(UserFields::download_total)).view());
  }
  put("  (");
  // Inside the brackets stand the switches that F3, F4 and F7 toggle; after them, P is the printer
  // echo of Alt-P and F the open trace of Alt-F.
  if (switch_on(PcboardSysFields::printer_flag)) put('P');
  if (switch_on(PcboardSysFields::page_bell_flag)) put('B');
  if (switch_on(PcboardSysFields::caller_alarm_flag)) put('A');
  put(')');
  if (kit::terminal::printer().printer_echo) put('P');
  if (kit::files::fatal_errors().debug_trace_open) put('F');
  // The letter takes column 66 and the 13 characters of the hint take 67 to 79, the last column
  // allowed.
  pad_to(66);
  put(state().activity_letter);
  put(" (Home)=Help ");
}

void draw_help() {
  put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
  // Bytes 0x18 and 0x19 are the up and down arrows of the PC character set; put lets them through.
  put("\x18\x19");
  put("=+/-5min  v");
  put(kit_release);
  pad_to(last_status_column);
  line_end();
  put("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
}

// Marks every tenth conference on the ruler; a hundreds digit goes one position to the left.
void build_area_ruler() {
  const std::int16_t highest = kit::session::pcboard_dat().highest_conference;
  // Asking for this mode while it is already showing turns the page by 70. With a highest
  // conference of 150 the pages start at 0, 70 and 140, then at 0 again, since 140 + 70 is not
  // below 150. Coming from another mode starts at 0.
  if (state().status_mode == 2 && state().first_ruler_area + ruler_positions < highest)
    state().first_ruler_area =
        static_cast<std::int16_t>(state().first_ruler_area + ruler_positions);
  else
    state().first_ruler_area = 0;

  auto& ruler = state().area_ruler;
  // A page starting at 140 leaves its hundreds digit here, and the loop would not clear it for the
  // next page.
  ruler[5] = ' ';
  for (int i = 0; i < ruler_positions; ++i) {
    int n = i + state().first_ruler_area;
    char hundreds = n >= 100 ? static_cast<char>('0' + n / 100 % 10) : ' ';
    char tens = n >= 10 ? static_cast<char>('0' + n / 10 % 10) : ' ';
    char mark = '.';
    if (n == 0) {
      mark = 'M';
    } else if (n > highest) {
      mark = ' ';
    } else if (n % 10 == 0) {
      mark = tens;
      // Conference 100 shows 0 in its own place and puts the 1 over the dot of conference 99.
      if (hundreds > '0') ruler[i + 5] = hundreds;
    }
    ruler[i + 6] = mark;
  }
}

void draw_areas() {
  build_area_ruler();
  draw_prefix();
  put(state().area_ruler.view());
  pad_to(last_status_column);
  line_end();
  // No conference membership table is loaded, so no conference shows as joined.
  put(" Areas: ");
  pad_to(last_status_column);
}

void draw_details() {
  const auto& user = kit::session::user_record();
  draw_prefix();
  put(' ');
  put(user.get(UserFields::data_phone));
  put(" /  ");
  put(user.get(UserFields::home_phone));
  put("  E/D: ");
  put(user.get(UserFields::expiry_date));
  // The password is a secret: the sysop sees that there is one, never what it is.
  put("  P/W: ************");
  pad_to(last_status_column);
  line_end();
  put("  C1: ");
  put(user.get(UserFields::comment1));
  put("   C2: ");
  put(user.get(UserFields::comment2));
  pad_to(last_status_column);
}

}  // namespace

const StatusLineState& status_line() {
  return state();
}
void status_line_init() {
  state() = StatusLineState{};
}

void clear_activity_letter() {
  state().activity_letter = '0';
}

void set_activity_letter(char letter) {
  // An unchanged letter draws nothing, so a help or details page stays up.
  if (letter == state().activity_letter) return;
  state().activity_letter = letter;
  sysop_poll(0);
}

void sysop_poll(int mode) {
  state().status_line_active = true;
  terminal::save_local_colour();
  terminal::check_carrier();

  const int last_text_row = terminal::console().last_text_row;
  int x = terminal::local_x();
  int y = terminal::local_y();
  // A cursor left in the status rows goes back to the last text row. Both windows used here start
  // at (1, 1), so the position still holds after the window changes.
  if (y > last_text_row) y = last_text_row;

  terminal::full_window();
  terminal::local_goto(1, last_text_row + 1);
  terminal::reverse_colour();
  if (!switch_on(PcboardSysFields::display_flag)) {
    // The sysop asked for a blank local screen.
    terminal::normal_colour();
    x = 1;
    y = 1;
    terminal::local_clear_screen();
    terminal::hide_cursor();
  } else if (mode == 1) {
    draw_help();
  } else if (mode == 2) {
    draw_areas();
  } else if (mode == 3) {
    draw_details();
  } else {
    draw_caller();
  }

  // From here on the caller's text scrolls inside the rows above and cannot push the status rows
  // away.
  terminal::window_to_row(last_text_row);
  terminal::local_goto(x, y);
  // Stored after drawing, because build_area_ruler needs the mode of the previous draw to decide
  // whether to turn the page.
  state().status_mode = static_cast<std::uint8_t>(mode);
  terminal::restore_local_colour();
}

void status_line_start() {
  const int last_text_row = terminal::console().last_text_row;
  // Line ends at the bottom scroll the text clear of the status rows: with 23 text rows on a
  // 25-row screen, a cursor on row 25 scrolls it by two, one on row 24 by one.
  if (terminal::local_y() > last_text_row) {
    line_end();
    line_end();
  }
  terminal::window_to_row(last_text_row);
  terminal::local_goto(1, last_text_row);
  sysop_poll(0);
}

void status_line_remove() {
  const int last_text_row = terminal::console().last_text_row;
  // The status rows lie outside the text window, so the window must be widened before the cursor
  // can reach them.
  terminal::full_window();
  terminal::local_goto(1, last_text_row + 2);
  terminal::local_clear_eol();
  terminal::local_goto(1, last_text_row + 1);
  terminal::local_clear_eol();
  terminal::local_goto(1, last_text_row);
  state().status_line_active = false;
}

// Reorders by position: "970412" gives "04-12-97". Missing characters become blanks, so "9704"
// gives "04-  -97" and no index runs past the input.
util::BoundedString<8> date_from_yymmdd(std::string_view yymmdd) {
  auto at = [&](std::size_t i) { return i < yymmdd.size() ? yymmdd[i] : ' '; };
  util::BoundedString<8> date;
  date += at(2);
  date += at(3);
  date += '-';
  date += at(4);
  date += at(5);
  date += '-';
  date += at(0);
  date += at(1);
  return date;
}

util::BoundedString<8> kilobytes_text(std::span<const std::uint8_t, 8> mbf_bytes) {
  // The division drops the remainder: 1536 bytes show as "1k" and 1023 as "0k".
  util::BoundedString<8> text = util::long_text(util::mbf_double_long(mbf_bytes) / 1024);
  text += 'k';
  return text;
}

}  // namespace kit::sysop
