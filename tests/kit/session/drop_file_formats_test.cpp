/*
 * Checks the readers of the three line-based drop files, which take a file's lines already split
 * and give back a reading: a caller, or an error text with a line number. The first test compares
 * well-formed samples field by field, the second alters a few lines of the same samples to cover
 * other spellings, and the third breaks one line at a time or cuts the file short. The samples
 * come from the fixture afresh for each case, so a change does not carry over to the next. Lines
 * count from 1 in the formats and from 0 in the vectors.
 */
#include "kit/session/drop_file_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"

namespace kit::session {
namespace {

using Lines = std::vector<std::string>;

using test_support::door32_sys_lines;
using test_support::door_sys_lines;
using test_support::dorinfo_def_lines;

// What each format gives, field by field, against what the file says.
TEST(DropFileFormats, FieldsOfEachFormat) {
  const DropFileReading door32 = read_door32_sys(door32_sys_lines());
  ASSERT_TRUE(door32.ok()) << door32.error;
  EXPECT_EQ(door32.caller.line, CallerLine::telnet);
  EXPECT_EQ(door32.caller.handle, 5);
  EXPECT_EQ(door32.caller.speed, 38400);
  EXPECT_EQ(door32.caller.board_name, "Example BBS 1.0");
  EXPECT_EQ(door32.caller.user_number, 7);
  EXPECT_EQ(door32.caller.full_name, "Mary Jones");
  EXPECT_EQ(door32.caller.security, 30);
  EXPECT_EQ(door32.caller.minutes_left, 42);
  EXPECT_EQ(door32.caller.graphics, 'Y');
  EXPECT_EQ(door32.caller.node, 3);
  EXPECT_EQ(door32.caller.city, "");  // DOOR32.SYS has none
  EXPECT_EQ(door32.caller.page_length, 23);

  const DropFileReading door_sys = read_door_sys(door_sys_lines());
  ASSERT_TRUE(door_sys.ok()) << door_sys.error;
  // The alias points into door_sys, so it is good only while that reading lives.
  const DropFileCaller& gap = door_sys.caller;
  EXPECT_EQ(gap.line, CallerLine::serial);
  EXPECT_EQ(gap.com_port, 2);
  EXPECT_EQ(gap.speed, 19200);
  EXPECT_EQ(gap.node, 4);
  EXPECT_TRUE(gap.screen_display);
  EXPECT_FALSE(gap.printer);
  EXPECT_FALSE(gap.page_bell);
  EXPECT_TRUE(gap.caller_alarm);
  EXPECT_EQ(gap.full_name, "BOB SMITH");
  EXPECT_EQ(gap.city, "Dayton, OH");
  EXPECT_EQ(gap.home_phone, "937 555-0101");
  EXPECT_EQ(gap.data_phone, "937 555-0102");
  EXPECT_EQ(gap.security, 50);
  EXPECT_EQ(gap.minutes_left, 60);
  EXPECT_EQ(gap.graphics, 'Y');
  EXPECT_EQ(gap.page_length, 20);
  EXPECT_TRUE(gap.expert);
  EXPECT_EQ(gap.user_number, 17);
  EXPECT_EQ(gap.daily_kbytes, 32767);  // no daily limit
  EXPECT_EQ(gap.sysop_name, "Sue Sysop");
  EXPECT_TRUE(gap.error_corrected);

  // The node is handed in beside the lines: the 2 given here is the node expected below. In a
  // session it comes from the digit in the file's name.
  const DropFileReading dorinfo = read_dorinfo_def(dorinfo_def_lines(), 2);
  ASSERT_TRUE(dorinfo.ok()) << dorinfo.error;
  EXPECT_EQ(dorinfo.caller.line, CallerLine::local);
  EXPECT_EQ(dorinfo.caller.board_name, "The Example Board");
  EXPECT_EQ(dorinfo.caller.sysop_name, "SUE SYSOP");
  EXPECT_EQ(dorinfo.caller.full_name, "ANN LEE");
  EXPECT_EQ(dorinfo.caller.city, "Troy, NY");
  EXPECT_EQ(dorinfo.caller.graphics, 'N');
  EXPECT_EQ(dorinfo.caller.security, 20);
  EXPECT_EQ(dorinfo.caller.minutes_left, 15);
  EXPECT_EQ(dorinfo.caller.node, 2);
}

// The short DOOR.SYS, the other comm types and graphics spellings, and lines with blanks round
// them (as some boards pad them).
TEST(DropFileFormats, VariantsOfTheLines) {
  Lines short_door_sys = door_sys_lines();
  // 31 lines are the fewest DOOR.SYS may have; 30 is an error below. The sysop's name and the
  // error-corrected flag lie past that point, so they fall back to empty and false.
  short_door_sys.resize(31);
  short_door_sys[0] = "COM0:";
  short_door_sys[19] = "7E";
  const DropFileReading gap = read_door_sys(short_door_sys);
  ASSERT_TRUE(gap.ok()) << gap.error;
  EXPECT_EQ(gap.caller.line, CallerLine::local);
  EXPECT_EQ(gap.caller.graphics, '7');
  EXPECT_EQ(gap.caller.sysop_name, "");
  EXPECT_FALSE(gap.caller.error_corrected);

  for (const auto& [type, line] : {std::pair{"0", CallerLine::local},
                                   {"1", CallerLine::serial},
                                   {" 2 ", CallerLine::telnet}}) {
    Lines lines = door32_sys_lines();
    lines[0] = type;
    lines[9] = "0";
    const DropFileReading door32 = read_door32_sys(lines);
    ASSERT_TRUE(door32.ok()) << door32.error;
    EXPECT_EQ(door32.caller.line, line) << type;
    EXPECT_EQ(door32.caller.graphics, 'N');
  }

  Lines dorinfo = dorinfo_def_lines();
  dorinfo.resize(12);  // line 13 is not read
  dorinfo[3] = "COM1";
  // The speed is the number that leads the line, 2400; what follows it is passed over.
  dorinfo[4] = "2400 BAUD,N,8,1";
  dorinfo[7] = "";
  dorinfo[9] = "2";
  const DropFileReading rbbs = read_dorinfo_def(dorinfo, 1);
  ASSERT_TRUE(rbbs.ok()) << rbbs.error;
  EXPECT_EQ(rbbs.caller.com_port, 1);
  EXPECT_EQ(rbbs.caller.speed, 2400);
  EXPECT_EQ(rbbs.caller.full_name, "ANN");
  EXPECT_EQ(rbbs.caller.graphics, 'Y');
}

// A broken file names the line and what is wrong with it; the first fault is the one told.
TEST(DropFileFormats, BrokenFiles) {
  enum Format { door32, door_sys, dorinfo };
  struct Case {
    Format format;
    int line;          // the line to change (from 1), or to cut the file before
    const char* text;  // its new text; null cuts the file there
    // 0 stands for the file as a whole, when it has too few lines.
    int error_line;
    const char* error;
  };
  const Case cases[] = {
      {door32, 11, nullptr, 0, "holds 10 lines, DOOR32.SYS needs 11"},
      {door32, 1, "3", 1, "the comm type is not from 0 to 2"},
      {door32, 2, "five", 2, "the handle is not a number"},
      {door32, 8, "", 8, "the security level is not a number"},
      {door32, 9, "42 minutes", 9, "the minutes left is not a number"},
      {door32, 9, "99999", 9, "the minutes left is not from -32767 to 32767"},
      {door32, 11, "-1", 11, "the node is not from 0 to 65535"},
      {door32, 6, "  ", 6, "no caller's name"},
      {door_sys, 31, nullptr, 0, "holds 30 lines, DOOR.SYS needs 31"},
      {door_sys, 1, "LPT1:", 1, "the port is not COM0 to COM8"},
      {door_sys, 19, "lots", 19, "the minutes left is not a number"},
      {door_sys, 21, "300", 21, "the page length is not from 0 to 255"},
      {dorinfo, 12, nullptr, 0, "holds 11 lines, DORINFO1.DEF needs 12"},
      {dorinfo, 4, "COM9", 4, "the port is not COM0 to COM8"},
      {dorinfo, 11, "high", 11, "the security level is not a number"},
  };
  for (const Case& c : cases) {
    Lines lines = c.format == door32     ? door32_sys_lines()
                  : c.format == door_sys ? door_sys_lines()
                                         : dorinfo_def_lines();
    if (c.text == nullptr) {
      lines.resize(static_cast<std::size_t>(c.line - 1));
    } else {
      lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    }
    const DropFileReading reading = c.format == door32     ? read_door32_sys(lines)
                                    : c.format == door_sys ? read_door_sys(lines)
                                                           : read_dorinfo_def(lines, 1);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the expected message
    // tells which row it was.
    EXPECT_FALSE(reading.ok()) << c.error;
    EXPECT_EQ(reading.error_line, c.error_line) << c.error;
    EXPECT_EQ(reading.error, c.error);
  }
}

}  // namespace
}  // namespace kit::session
