/*
 * Sends text and compares the places where it can end up: the rows of the local screen, the
 * captured output, the current line and the trace file. Sending is also the moment when the local
 * keyboard is read, so the tests press keys first and then send something, even an empty text, to
 * have a key taken. The flags in the caller's record and the graphics mode decide which copy gets
 * what, and they are set before the text goes out.
 */
#include "kit/terminal/output.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/terminal/console.h"
#include "kit/terminal/line_input.h"
#include "kit/testing/seeding.h"
#include "platform/console/scan_codes.h"
#include "platform/console/video.h"
#include "tests/support/output_test_kit.h"

using kit::session::PcboardSysFields;

namespace kit::terminal {
namespace {

using session::pcboard_sys;
using session::PcboardSysState;
using session::set_caller_field;
using session::set_pcboard_sys;

class OutputTest : public ::testing::Test {
 protected:
  test_support::OutputTestKit kit;
  // A reference to the live state, not a copy, so it shows what the latest call changed.
  const OutputState& out = output();
};

TEST_F(OutputTest, PendingCtrlKIsAcknowledgedBeforeTheNextText) {
  // Stacked answers are there to be lost: cancelling must discard them at once, while the "^K"
  // waits for the next text.
  set_stacked_input("N NS");
  cancel_output();
  EXPECT_TRUE(line_input().stacked_input.empty());
  send_text("after");
  EXPECT_EQ(kit.row(1), "^K");
  EXPECT_EQ(kit.row(2), "after");
  // The line break after "^K" is counted on top of the cancelled value.
  EXPECT_EQ(out.line_counter, line_counter_cancelled + 1);
}

TEST_F(OutputTest, EmptyTextStillReportsCtrlKAndReadsOneLocalKey) {
  cancel_output();
  send_text("");
  EXPECT_EQ(kit.row(1), "^K");
  // Two keys but one send: "a" is taken and "b" stays in the keyboard.
  kit.press_keys("ab");
  send_text("");
  EXPECT_EQ(out.type_ahead, "a");
}

TEST_F(OutputTest, LocalKeys) {
  // Ctrl-K from the sysop cancels (the key is not kept), 227 is dropped, others wait.
  set_type_ahead("x");
  kit.press_keys("\x0b");
  send_text("one");
  EXPECT_EQ(out.line_counter, line_counter_ctrl_k);
  EXPECT_TRUE(out.type_ahead.empty());
  send_text("");  // the "^K" line
  // A send takes one key, so 227 uses up the turn of "two" and q arrives with "three".
  kit.press_keys("\xe3q");
  send_text("two");
  EXPECT_TRUE(out.type_ahead.empty());
  send_text("three");
  EXPECT_EQ(out.type_ahead, "q");
}

TEST_F(OutputTest, ExtendedLocalKeyGoesToTheSysopKeys) {
  // Blank beforehand, so the X found later must come from the key.
  set_caller_field(PcboardSysFields::sysop_next, ' ');
  kit.press_extended(platform::scan::alt_x);
  send_text("x");
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::sysop_next), 'X');
  EXPECT_TRUE(out.type_ahead.empty());
}

// Once the files are written back, a sysop key could change nothing stored: it is left unread.
TEST_F(OutputTest, SysopKeysAreLeftUnreadAfterTheWriteBack) {
  set_caller_field(PcboardSysFields::sysop_next, ' ');
  close_sysop_keys();
  kit.press_extended(0x2D);  // Alt-X
  send_text("x");
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::sysop_next), ' ');
  // The key is still in the keyboard, which shows that it was not read and thrown away.
  EXPECT_TRUE(local_key_pressed());
}

TEST_F(OutputTest, FullTypeAheadDropsFurtherKeys) {
  // Filled to capacity, so the z read by the first send has no room and is lost.
  set_type_ahead(std::string(util::Text::capacity, 'k'));
  kit.press_keys("z\x0b");
  send_text("a");
  EXPECT_EQ(out.type_ahead.back(), 'k');
  send_text("b");  // the keyboard is still read: the Ctrl-K behind the dropped key acts
  EXPECT_EQ(out.line_counter, line_counter_ctrl_k);
}

TEST_F(OutputTest, BellReachesTheLocalCopyOnlyWithTheCallerAlarmOn) {
  kit.capture_output();
  struct Case {
    const char* alarm;
    const char* local_line;
  } cases[] = {{"-1", "\aring"}, {" 0", "ring"}};
  for (const auto& c : cases) {
    set_caller_field(PcboardSysFields::caller_alarm_flag, c.alarm);
    // Text is appended to the current line, so the second case would otherwise still carry the
    // first one's text.
    set_current_line("");
    send_text("\aring");
    EXPECT_EQ(out.current_line, c.local_line) << c.alarm;
  }
  EXPECT_EQ(kit.printed(), "\aring\aring");

  set_current_line("kept");
  // The loop ended with the alarm off, and this call relies on that.
  beep();  // alarm off: the bell goes out, the local copy is empty and changes nothing
  EXPECT_EQ(out.current_line, "kept");
  EXPECT_EQ(kit.printed(), "\aring\aring\a");
}

TEST_F(OutputTest, DisplayOffKeepsTheCurrentLineButShowsNothing) {
  set_caller_field(PcboardSysFields::display_flag, " 0");
  send_text("hidden");
  EXPECT_EQ(out.current_line, "hidden");
  EXPECT_EQ(kit.row(1), "");
  set_caller_field(PcboardSysFields::display_flag, "-1");
  send_text(" shown");
  EXPECT_EQ(kit.row(1), " shown");
  // The current line collects hidden text as well, but the screen cursor did not move for it, so "
  // shown" starts in the first column.
  EXPECT_EQ(out.current_line, "hidden shown");
}

TEST_F(OutputTest, LocalScreenPerformsTheCallersColours) {
  kit::session::set_graphics_mode(true);
  show_text("$RED$R@X1FW");
  EXPECT_EQ(kit.row(1), "RW");
  // The low hex digit is the foreground and the high one the background; the colour codes
  // themselves take up no cells, so W is in column 2.
  EXPECT_EQ(platform::cell_at(1, 1).attribute, 0x0C);  // bright red on black
  EXPECT_EQ(platform::cell_at(2, 1).attribute, 0x1F);  // white on blue
}

TEST_F(OutputTest, NewLineCountsAndStartsAFreshLine) {
  reset_line_counter(5);
  send_text("abc");
  new_line();
  EXPECT_EQ(out.line_counter, 6);
  EXPECT_TRUE(out.current_line.empty());
  // Unlike send_text, send_line ends the line itself, so the next text starts with an empty
  // current line.
  send_line("def");
  EXPECT_EQ(kit.row(1), "abc");
  EXPECT_EQ(kit.row(2), "def");
  send_text("\nNext? ");  // only the line feed stays out of the line
  EXPECT_EQ(out.current_line, "Next? ");
}

TEST_F(OutputTest, EraseLineWithoutGraphicsOverwritesPromptAndAnswer) {
  kit.capture_output();
  new_line();
  send_text("Name: ");
  // The argument is the length of the answer: 6 characters of "Name: " plus 3 make the 9 blanks
  // expected below.
  erase_line(3);
  EXPECT_EQ(kit.printed(), "\r\nName: \n\r         \r");
  EXPECT_TRUE(out.current_line.empty());
  EXPECT_EQ(kit.row(2), "");
}

TEST_F(OutputTest, EraseLineInGraphicsClearsToTheEndAndResetsTheColour) {
  kit::session::set_graphics_mode(true);
  kit.capture_output();
  send_text("Name: ");
  // Clearing to the end of the line needs no width, so the answer's length does not show in the
  // output.
  erase_line(0);
  EXPECT_EQ(kit.printed(), "Name: \n\r\x1b[K\x1b[0m");
}

TEST_F(OutputTest, SpacesAndClearToEndOfLine) {
  kit.capture_output();
  kit.press_keys("a");
  send_spaces(0);  // sends nothing and leaves the keyboard alone
  EXPECT_TRUE(out.type_ahead.empty());
  send_spaces(3);
  send_space();
  send_clear_eol();
  default_colour();  // no graphics: nothing
  // Three spaces and one more, then the clear sequence.
  EXPECT_EQ(kit.printed(), "    \x1b[K");
}

TEST_F(OutputTest, FixedColours) {
  EXPECT_EQ(set_colour(colour_red), "");
  kit::session::set_graphics_mode(true);
  struct Case {
    int number;
    const char* sequence;
  } cases[] = {{colour_default, "\x1b[0m"},    {colour_red, "\x1b[0;1;31m"},
               {colour_green, "\x1b[0;1;32m"}, {colour_yellow, "\x1b[0;1;33m"},
               {colour_blue, "\x1b[0;1;34m"},  {colour_magenta, "\x1b[0;1;35m"},
               {colour_cyan, "\x1b[0;1;36m"},  {colour_white, "\x1b[0;1;37m"},
               {colour_gray, "\x1b[0m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(set_colour(c.number), c.sequence) << c.number;
    EXPECT_EQ(out.last_colour, c.sequence);
  }
  // A configured default colour changes colour_default alone; colour_gray stays the plain reset,
  // though both gave the same sequence before.
  session::set_pcboard_dat(&session::PcboardDat::default_colour_code, "0;1;37;40");
  EXPECT_EQ(set_colour(colour_default), "\x1b[0;1;37;40m");
  EXPECT_EQ(set_colour(colour_gray), "\x1b[0m");
}

// The first digit is the background, the second the foreground, in PC colour order. "@X4E" gives
// 41 for red behind, and E, which is 8 + 6, gives 1 for bright and 33 for yellow. A background
// digit of 8 or more blinks, colour 7 on black needs no code after the reset, and lower-case or
// incomplete codes give nothing.
TEST_F(OutputTest, AtXCodes) {
  kit::session::set_graphics_mode(true);
  struct Case {
    const char* code;
    const char* sequence;
  } cases[] = {{"@X1F", "\x1b[0;1;44m"},
               {"@X07", "\x1b[0m"},
               {"@X0E", "\x1b[0;1;33m"},
               {"@X4E", "\x1b[0;1;33;41m"},
               {"@X8F", "\x1b[0;1;5m"},
               {"@X70", "\x1b[0;30;47m"},
               {"@X1f", ""},
               {"@XG1", ""},
               {"@X", ""}};
  for (const auto& c : cases) EXPECT_EQ(at_x_colour(c.code), c.sequence) << c.code;
}

TEST_F(OutputTest, AtX00SavesTheLocalColourAndAtXFFBringsItBack) {
  kit::session::set_graphics_mode(true);
  ansi_screen_write("\x1b[0;1;33;44m");  // bright yellow on blue: 1Eh
  EXPECT_EQ(at_x_colour("@X00"), "");
  // Changes the screen colour in between, so the sequence from "@XFF" has to be built from the
  // saved 1Eh.
  ansi_screen_write("\x1b[0m");
  EXPECT_EQ(at_x_colour("@XFF"), "\x1b[0;1;33;44m");
  kit::session::set_graphics_mode(false);
  EXPECT_EQ(at_x_colour("@X1F"), "");
}

TEST_F(OutputTest, TraceAndPrinterGetWhatTheCallerGetsWithPasswordsAsDots) {
  session::set_resource_name(&session::ResourceFiles::capture_file_name,
                             kit.board().path("TRACE.TXT"));
  files::open_debug_trace();
  kit.capture_output();
  send_text("\aPassword: ");
  kit.press_keys("secret\r");
  util::Text answer;
  edit_line(answer, 20, false, false);
  // Closed before the file is read back below.
  files::close_debug_trace();
  EXPECT_EQ(answer, "secret");
  for (const std::string& copy : {kit.printed(), kit.board().read("TRACE.TXT")}) {
    EXPECT_EQ(copy.find("\aPassword: "), 0u) << copy;
    // The search starts behind the 11 characters of the bell and "Password: ", whose own s and r
    // would match. The six dots checked next stand for the six letters typed.
    EXPECT_EQ(copy.find_first_of("secrt", 11), std::string::npos) << copy;
    EXPECT_NE(copy.find("......"), std::string::npos) << copy;
  }
}

}  // namespace
}  // namespace kit::terminal
