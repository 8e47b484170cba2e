#include "kit/sysop/status_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/console.h"
#include "kit/terminal/printer.h"
#include "kit/testing/seeding.h"
#include "platform/console/video.h"
#include "tests/support/local_door.h"
#include "util/saved_text.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using kit::session::PcboardDat;
using kit::session::PcboardSysState;
using kit::session::set_caller_field;
using kit::session::set_pcboard_dat;
using kit::session::set_pcboard_sys;
using kit::session::set_user_field;

// A caller as the status area shows him, on a 25-row screen (text rows 1 to 23).
class StatusLine : public ::testing::Test {
 protected:
  StatusLine() {
    // The clock gives the 14:30 at the end of row 24; the 13:05 before it is the logon time set
    // below.
    door.set_time(14, 30, 0);
    kit::session::set_environment(&kit::session::DoorEnvironment::door_title, "Korvane 1.0");
    set_pcboard_sys(&PcboardSysState::connect_text, "2400");
    set_pcboard_sys(&PcboardSysState::caller_full_name, "JOHN DOE");
    set_pcboard_sys(&PcboardSysState::current_security, 0);
    // Switches in this record are two-character texts: "-1" is on and " 0" is off.
    set_caller_field(PcboardSysFields::display_flag, "-1");
    set_caller_field(PcboardSysFields::printer_flag, " 0");
    set_caller_field(PcboardSysFields::page_bell_flag, " 0");
    set_caller_field(PcboardSysFields::caller_alarm_flag, " 0");
    set_caller_field(PcboardSysFields::error_corrected, " 0");
    set_caller_field(PcboardSysFields::sysop_next, ' ');
    set_caller_field(PcboardSysFields::logon_time, "13:05");
    set_user_field(UserFields::user_city, "ANYTOWN, USA");
    set_user_field(UserFields::data_phone, "555-123-4567");
    set_user_field(UserFields::home_phone, "555-765-4321");
    set_user_field(UserFields::expiry_date, "921231");
    set_user_field(UserFields::user_password, "SESAME");
    set_user_field(UserFields::comment1, "first comment");
    set_user_field(UserFields::comment2, "second comment");
  }

  // Row 24 and 25 as drawn; the text area's cursor and colour must come through unchanged.
  std::array<std::string, 2> draw(int mode) {
    // A place and a colour that the status rows do not use, so a drawing that fails to put either
    // back is noticed below.
    kit::terminal::local_goto(5, 10);
    kit::terminal::ansi_screen_write("\x1b[0;1;33;44m");  // bright yellow on blue: 1Eh
    kit::sysop::sysop_poll(mode);
    EXPECT_EQ(kit::terminal::local_x(), 5);
    EXPECT_EQ(kit::terminal::local_y(), 10);
    EXPECT_EQ(kit::terminal::console().screen_attribute, 0x1E);
    return {door.row(24), door.row(25)};
  }

  // Reads cell by cell from a column counted from 1 and keeps blanks at the end, which door.row
  // drops. That lets a test see a trailing blank.
  static std::string at(int row, int column, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(platform::cell_at(column + static_cast<int>(i), row).character);
    return text;
  }

  test_support::LocalDoor door;
};

TEST_F(StatusLine, CallerMode) {
  auto rows = draw(0);
  EXPECT_EQ(rows[0],
            " (2400) JOHN DOE - ANYTOWN, USA" + std::string(24, ' ') + "Korvane 1.0 13:05 14:30");
  EXPECT_EQ(rows[1], "  ()" + std::string(61, ' ') + "0 (Home)=Help");
  EXPECT_EQ(platform::cell_at(73, 24).attribute, 0xF0);  // the sysop flag blinks
  EXPECT_EQ(platform::cell_at(2, 24).attribute, 0x70);

  // Switches, a known caller, the printer echo and the trace.
  set_caller_field(PcboardSysFields::error_corrected, "-1");
  set_caller_field(PcboardSysFields::printer_flag, "-1");
  set_caller_field(PcboardSysFields::caller_alarm_flag, "-1");
  set_caller_field(PcboardSysFields::sysop_next, 'X');
  set_pcboard_sys(&PcboardSysState::current_security, 20);
  set_user_field(UserFields::last_date_on, "920315");
  set_user_field(UserFields::times_on, 7);
  set_user_field(UserFields::upload_count, 3);
  set_user_field(UserFields::download_count, 5);
  constexpr std::array<std::uint8_t, 8> bytes_2048{0, 0, 0, 0, 0, 0, 0x00, 0x8C};
  set_user_field(UserFields::upload_total, bytes_2048);
  kit::terminal::set_printer_echo(true);
  kit::sysop::set_activity_letter('7');
  rows = draw(0);
  EXPECT_EQ(at(24, 2, 8), "(2400E) ");
  EXPECT_EQ(at(24, 73, 1), "X");
  EXPECT_EQ(rows[1], " (03-15-92)  #On=7  Sec0=20  Up=3/2k  Dn=5/0k  (PA)P" + std::string(13, ' ') +
                         "7 (Home)=Help");
}

TEST_F(StatusLine, LongTitleOverwritesNameAndCityFromColumn47) {
  kit::session::set_environment(&kit::session::DoorEnvironment::door_title, "ABCDEFGHIJKLMNOPQRST");
  set_pcboard_sys(&PcboardSysState::caller_full_name, "A VERY LONG NAME OF THIRTY CHR");
  set_user_field(UserFields::user_city, "A CITY OF TWENTY-FOUR CH");
  draw(0);
  // Twenty letters ending at column 66 start at 47, so the title has to be drawn after the name
  // and city to win.
  EXPECT_EQ(at(24, 47, 20), "ABCDEFGHIJKLMNOPQRST");
  // The name takes columns 9 to 38 and the dash with its blanks goes up to 41. The city starts at
  // 42 and has five columns left.
  EXPECT_EQ(at(24, 42, 5), "A CIT");  // the rest of the city is written over
}

TEST_F(StatusLine, MultiNodePrefix) {
  set_pcboard_dat(&PcboardDat::multi_node, true);
  set_pcboard_dat(&PcboardDat::node_number, "12");
  auto rows = draw(0);
  EXPECT_TRUE(rows[0].starts_with("12 (2400) JOHN DOE")) << rows[0];
  // The node number is bright white on black, while the rest of the row, from the bracket now at
  // column 4, stays black on grey.
  EXPECT_EQ(platform::cell_at(1, 24).attribute, 0x0F);
  EXPECT_EQ(platform::cell_at(4, 24).attribute, 0x70);
}

TEST_F(StatusLine, HelpMode) {
  auto rows = draw(1);
  // The bytes 18h and 19h are the up and down arrows of the PC character set, placed in cells as
  // characters and not acted on.
  EXPECT_EQ(rows[0],
            "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4");
  EXPECT_EQ(rows[1],
            "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat");
  EXPECT_EQ(kit::sysop::status_line().status_mode, 1);
}

TEST_F(StatusLine, AreasRulerPagesSeventyAtATime) {
  set_pcboard_dat(&PcboardDat::highest_conference, 150);
  const auto& state = kit::sysop::status_line();
  struct Step {
    int first_area;
    const char* ruler;
  };
  // Drawing mode 2 again moves on by 70 areas: 0, 70, 140, and then back to 0, because 210 is past
  // the highest conference, 150. A label ends on its area's column, so the 14 for area 140 ends at
  // column 8 and the last page stops at column 18.
  const Step steps[] = {
      {0, "       M.........1.........2.........3.........4.........5.........6........."},
      {70, "       7.........8.........9........10........11........12........13........."},
      {140, "      14........15"},
      {0, "       M.........1.........2.........3.........4.........5.........6........."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.first_area);
    auto rows = draw(2);
    EXPECT_EQ(state.first_ruler_area, step.first_area);
    EXPECT_EQ(rows[0], step.ruler);
    EXPECT_EQ(rows[1], " Areas:");
  }

  // With 70 or fewer conferences the ruler stays at 0; unused areas are blank.
  set_pcboard_dat(&PcboardDat::highest_conference, 12);
  draw(0);
  draw(2);
  // Areas 0 to 12 take 13 columns after the seven of margin, and drawing the mode a second time
  // finds no further page to turn to.
  auto rows = draw(2);
  EXPECT_EQ(state.first_ruler_area, 0);
  EXPECT_EQ(rows[0], "       M.........1..");
}

TEST_F(StatusLine, DetailsModeNeverShowsThePassword) {
  auto rows = draw(3);
  // Twelve stars stand for the six letters of SESAME, so the row does not tell how long the
  // password is.
  EXPECT_EQ(rows[0], "  555-123-4567  /  555-765-4321   E/D: 921231  P/W: ************");
  // The first comment is filled up to 30 characters, 13 of text and 17 blanks, which keeps the
  // second one in its place.
  EXPECT_EQ(rows[1], "  C1: first comment" + std::string(17, ' ') + "   C2: second comment");
  EXPECT_EQ(rows[0].find("SESAME"), std::string::npos);
}

TEST_F(StatusLine, NoRowWritesIntoColumn80) {
  // Everything at its widest.
  set_pcboard_sys(&PcboardSysState::current_security, 65535);
  set_pcboard_sys(&PcboardSysState::current_conference, 65535);
  set_pcboard_sys(&PcboardSysState::connect_text, "12345678");
  set_caller_field(PcboardSysFields::error_corrected, "-1");
  set_caller_field(PcboardSysFields::printer_flag, "-1");
  set_caller_field(PcboardSysFields::page_bell_flag, "-1");
  set_caller_field(PcboardSysFields::caller_alarm_flag, "-1");
  set_user_field(UserFields::times_on, 65535);
  set_user_field(UserFields::upload_count, 65535);
  set_user_field(UserFields::download_count, 65535);
  constexpr std::array<std::uint8_t, 8> huge{0, 0, 0, 0, 0, 0, 0x7F, 0x9F};
  set_user_field(UserFields::upload_total, huge);
  set_user_field(UserFields::download_total, huge);
  kit::terminal::set_printer_echo(true);
  set_pcboard_dat(&PcboardDat::multi_node, true);
  set_pcboard_dat(&PcboardDat::node_number, "123");
  set_pcboard_dat(&PcboardDat::highest_conference, 500);

  kit::terminal::local_goto(1, 1);
  kit::terminal::text_write(kit::terminal::console_output(), "top line");
  for (int mode : {0, 1, 2, 3, 2}) {
    SCOPED_TRACE(mode);
    platform::put_cell(80, 24, {'#', platform::cell_at(80, 24).attribute});
    platform::put_cell(80, 25, {'#', platform::cell_at(80, 25).attribute});
    draw(mode);
    EXPECT_EQ(platform::cell_at(80, 24).character, '#');
    EXPECT_EQ(platform::cell_at(80, 25).character, '#');
    EXPECT_EQ(door.row(1), "top line");  // nothing scrolled
  }
  draw(0);
  EXPECT_EQ(at(25, 66, 14), "0 (Home)=Help ");
}

TEST_F(StatusLine, ControlBytesInRecordsStayOnTheirRow) {
  // Acted on, the escape sequence would take the cursor to the top row and the CR and LF would
  // break the line. Each control byte becomes one blank instead, so CR and LF leave two before
  // DOE.
  set_pcboard_sys(&PcboardSysState::caller_full_name, "JOHN\x1b[1;1HX\r\nDOE");
  set_user_field(UserFields::comment1, "one\ntwo\bthree");
  kit::terminal::local_goto(1, 1);
  kit::terminal::text_write(kit::terminal::console_output(), "top line");
  draw(0);
  EXPECT_TRUE(door.row(24).starts_with(" (2400) JOHN [1;1HX  DOE - ANYTOWN")) << door.row(24);
  draw(3);
  EXPECT_TRUE(door.row(25).starts_with("  C1: one two three")) << door.row(25);
  EXPECT_EQ(door.row(1), "top line");
}

TEST_F(StatusLine, DisplayOffBlanksTheScreen) {
  kit::terminal::text_write(kit::terminal::console_output(), "door text");
  set_caller_field(PcboardSysFields::display_flag, " 0");
  // Called directly and not through draw(), because blanking the screen does move the cursor, to
  // the top left corner.
  kit::sysop::sysop_poll(0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(door.row(row), "") << row;
  EXPECT_EQ(kit::terminal::local_x(), 1);
  EXPECT_EQ(kit::terminal::local_y(), 1);
}

TEST_F(StatusLine, StartAndRemove) {
  // A cursor on the status rows pushes the text up two lines first.
  kit::terminal::full_window();
  kit::terminal::local_goto(1, 25);
  kit::terminal::text_write(kit::terminal::console_output(), "last line");
  kit::sysop::status_line_start();
  EXPECT_EQ(door.row(23), "last line");
  EXPECT_TRUE(door.row(24).starts_with(" (2400) JOHN DOE"));
  EXPECT_TRUE(kit::sysop::status_line().status_line_active);
  // The cursor moves up together with its line, from row 25 to 23, and so stays off the status
  // rows.
  EXPECT_EQ(kit::terminal::local_y(), 23);

  kit::sysop::status_line_remove();
  EXPECT_EQ(door.row(24), "");
  EXPECT_EQ(door.row(25), "");
  EXPECT_EQ(door.row(23), "last line");
  EXPECT_FALSE(kit::sysop::status_line().status_line_active);
}

TEST_F(StatusLine, ChangingTheActivityLetterRedraws) {
  // Starts in help mode, which does not show the letter, so the change has to bring back mode 0 as
  // well as redraw.
  kit::sysop::sysop_poll(1);
  kit::sysop::set_activity_letter('7');
  EXPECT_EQ(at(25, 66, 1), "7");
  EXPECT_EQ(kit::sysop::status_line().status_mode, 0);
}

TEST_F(StatusLine, DateAndKilobyteTexts) {
  EXPECT_EQ(kit::sysop::date_from_yymmdd("920315"), "03-15-92");
  constexpr std::array<std::uint8_t, 8> bytes_1m{0, 0, 0, 0, 0, 0, 0x00, 0x95};
  EXPECT_EQ(kit::sysop::kilobytes_text(bytes_1m), "1024k");
  EXPECT_EQ(kit::sysop::kilobytes_text(std::array<std::uint8_t, 8>{}), "0k");
}

}  // namespace
