/*
 * Checks how tokens between $ or @ signs are replaced in a text, from plain values to tokens that
 * act on the terminal. The fixture seeds caller and user values, and most tests pass a text
 * through expand and compare the result. Some tokens change the line counter, print or wait for a
 * key while the text is being expanded, so those tests look at the terminal state and the captured
 * output as well.
 */
#include "kit/display/macros.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/user_record.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/output_test_kit.h"
#include "util/saved_text.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace kit::display {
namespace {

using session::PcboardDat;
using session::PcboardSysState;
using session::set_caller_field;
using session::set_pcboard_dat;
using session::set_pcboard_sys;
using session::set_user_field;

class MacrosTest : public ::testing::Test {
 protected:
  MacrosTest() {
    set_pcboard_sys(&PcboardSysState::caller_full_name, "JOHN DOE");
    set_pcboard_sys(&PcboardSysState::caller_first_name, "JOHN");
    set_caller_field(PcboardSysFields::connect_speed, "2400");
    set_caller_field(PcboardSysFields::daily_kbytes, 1024);
    set_caller_field(PcboardSysFields::minutes_left, 1234);
    set_user_field(UserFields::user_city, "SPRINGFIELD, IL");
    set_user_field(UserFields::expiry_date, "930615");
    set_user_field(UserFields::upload_count, 40);
    // 2 MiB downloaded in all, as an MBF double.
    set_user_field(UserFields::download_total,
                   std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x96});
  }

  // expand_macros edits its argument in place, so the text is copied into a working Text first.
  // Limits on that type therefore apply to the results compared here.
  static std::string expand(std::string_view text) {
    util::Text work(text);
    expand_macros(work);
    return work.str();
  }

  test_support::OutputTestKit kit;
};

TEST_F(MacrosTest, ValuesAndFormats) {
  set_param(&MacroState::param_5w, 12345);
  set_param(&MacroState::param_6w, 65535);
  set_param(&MacroState::param_7l, 1234567);
  // An MBF single, low byte first: exponent 0x8B gives 2^11, and the mantissa with its implied top
  // bit is 0xBB8000 / 2^24 = 0.732421875. The product with 2048 is 1500.
  set_param(&MacroState::param_8s, {0x00, 0x80, 0x3B, 0x8B});  // 1500
  set_param(&MacroState::param_2, "two");
  // Unknown names and tokens without a closing sign stay in the text. Without graphics mode the
  // colour tokens vanish, while $CLREOL$ still yields its escape sequence.
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"plain text", "plain text"},
      {"$5W$ $6W$ $7L$ $8S$", "12,345 65,535 1,234,567 1,500"},
      {"[$C$] [@BPS@]", "[2400] [2400]"},
      {"$NAME$/@USER@/$FIRST$/@FIRST@", "JOHN DOE/JOHN DOE/JOHN/JOHN"},
      {"[@CITY@]", "[SPRINGFIELD, IL]"},
      {"@BYTELIMIT@ @DLBYTES@", "1,024k 2,048k"},
      {"@TIMELEFT@ @UPFILES@ @NUMCALLS@", "1,234 40 -1"},
      {"@EXPDATE@", "06-15-93"},
      {"$YES$ $NO$ [@INCONF@]", "YES NO []"},
      {"$2$ and $FOO$ and $DISP-X", "two and $FOO$ and $DISP-X"},
      {"$RED$red$DEFAULT$ $CLREOL$", "red \x1b[K"},
      {"@X1Fblue@X07", "blue"},
      {"mail me@", "mail me@"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expanded) << c.text;

  // 32767 is shown as a word rather than as a number of kilobytes.
  set_caller_field(PcboardSysFields::daily_kbytes, 32767);
  EXPECT_EQ(expand("@BYTELIMIT@"), "Unlimited");
}

TEST_F(MacrosTest, ColourTokensInGraphicsMode) {
  kit::session::set_graphics_mode(true);
  EXPECT_EQ(expand("$RED$x$GRAY$@X1Fy"), "\x1b[0;1;31mx\x1b[0m\x1b[0;1;44my");
}

TEST_F(MacrosTest, BoardTextsStayUntilLoaded) {
  EXPECT_EQ(expand("$SYSOP$ $NODE$ @BOARDNAME@"), "$SYSOP$ $NODE$ @BOARDNAME@");
  set_pcboard_dat(&PcboardDat::sysop_name, "BOB SMITH   ");
  set_pcboard_dat(&PcboardDat::node_number, "3");
  set_pcboard_dat(&PcboardDat::board_name, "THE BOARD");
  // The blanks that pad the sysop's name are trimmed before it is put into the text.
  EXPECT_EQ(expand("$SYSOP$ $NODE$ @BOARDNAME@"), "BOB SMITH 3 THE BOARD");
}

std::string repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(MacrosTest, ReplacementLimits) {
  // Ten per processing; a rescan picks up the rest, except for the message slots.
  EXPECT_EQ(expand(repeated("$NAME$", 12)), repeated("JOHN DOE", 12));
  // A board text not read yet stays, and uses up none of the rescans the names need.
  EXPECT_EQ(expand("$SYSOP$" + repeated("$NAME$", 12)), "$SYSOP$" + repeated("JOHN DOE", 12));
  set_param(&MacroState::param_3, "x");
  // Slots get no rescan, so the last two of the twelve tokens remain.
  EXPECT_EQ(expand(repeated("$3$", 12)), repeated("x", 10) + "$3$$3$");
  // Tokens inside the slots' values are not expanded.
  set_param(&MacroState::param_3, "$NAME$");
  EXPECT_EQ(expand("<$3$>"), "<$NAME$>");
  // A value that brings its token back is replaced 10 times in each of at most 20 processings.
  set_pcboard_sys(&PcboardSysState::caller_full_name, "$NAME$x");
  // 10 replacements in 20 processings add 200 characters. With the 6 of the token left over that
  // makes 206, below the 255 at which the working text is cut, so the count is not hidden by the
  // cut.
  EXPECT_EQ(expand("$NAME$"), "$NAME$" + repeated("x", 200));
}

TEST_F(MacrosTest, WorkingTextAndValuesAreCut) {
  set_pcboard_dat(&PcboardDat::board_name, repeated("b", 200));
  EXPECT_EQ(expand("@BOARDNAME@"), repeated("b", 128));
  // One value is cut to 128 characters. Two of them and the "!" would need 257, so the working
  // text stops at 255 and loses the "!".
  EXPECT_EQ(expand("@BOARDNAME@@BOARDNAME@!"), repeated("b", 255));
}

TEST_F(MacrosTest, ActionTokens) {
  kit.capture_output();
  // A reference, so each check below sees the counter as the latest expansion left it.
  const auto& counter = terminal::output().line_counter;
  terminal::reset_line_counter(7);
  EXPECT_EQ(expand("$NONSTOP$go"), "go");
  EXPECT_EQ(counter, terminal::line_counter_nonstop);
  // The clear sequence is returned in the text, not sent to the terminal, but the line counter is
  // already reset to 1.
  EXPECT_EQ(expand("@CLS@top"), "\x1b[2J\ftop");
  EXPECT_EQ(counter, 1);
  set_user_field(UserFields::page_length, 23);
  EXPECT_EQ(expand("@MORE@"), "");
  // The counter is set to the page length plus one, 23 + 1.
  EXPECT_EQ(counter, 24);
  EXPECT_EQ(kit.printed(), "");
  // The bell is sent during expansion and leaves nothing in the text, unlike the tokens above.
  EXPECT_EQ(expand("ding@BEEP@"), "ding");
  EXPECT_EQ(kit.printed(), "\a");
}

TEST_F(MacrosTest, WaitTokenPromptsBeforeTheTextIsShown) {
  kit.capture_output();
  kit.press_keys("\r");
  terminal::show_text("Hello@WAIT@");
  std::string printed = kit.printed();
  std::size_t prompt = printed.find("Press (Enter) to continue:");
  ASSERT_NE(prompt, std::string::npos) << printed;
  EXPECT_NE(printed.find("Hello", prompt), std::string::npos) << printed;
  // First and last position agree, so the text is shown once, after the prompt, although the token
  // stands behind it.
  EXPECT_EQ(printed.find("Hello"), printed.rfind("Hello"));
}

TEST_F(MacrosTest, MembershipTests) {
  // No membership table is loaded: the caller has joined no conference.
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"$IFMEMBER-0$", "NO "},
      {"[$IFMEMBER-3$]", "[NO ]"},
      {"a$IFMEMBER-0$b$IFMEMBER-99999$c", "aNO bNO c"},
      {"$IFMEMBER-", "NO "},
      {"$IFMEMBER-12", "NO "},
  };
  // The result keeps a trailing blank. An unclosed $IFMEMBER- is still replaced, unlike an
  // unclosed $DISP-, and 99999, too large for 16 bits, gives the same "NO ".
  for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expanded) << c.text;
}

TEST_F(MacrosTest, TraceMarkerLeavesTheTextAlone) {
  session::set_resource_name(&session::ResourceFiles::capture_file_name,
                             kit.board().path("DEBUG.OUT"));
  files::open_debug_trace();
  ASSERT_TRUE(files::fatal_errors().debug_trace_open);
  set_caller_field(PcboardSysFields::language, ".SPA");
  // With the trace open and the language set to .SPA, a text that starts with "{" comes back with
  // its macros untouched.
  EXPECT_EQ(expand("{$NAME$"), "{$NAME$");
  set_caller_field(PcboardSysFields::language, "");
  EXPECT_EQ(expand("{$NAME$"), "{JOHN DOE");
  files::close_debug_trace();
}

}  // namespace
}  // namespace kit::display
