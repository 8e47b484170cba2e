/*
 * Drives the prompts through a local door: a test typically seeds the page length and the line
 * counter, queues keys, calls one prompt and then reads the state it left. The outcome sits in
 * shared state: the line counter and the keys still waiting on the output side, and the stacked
 * answers on the input side. Keys are queued before the call because the prompt reads them while
 * it runs. Keys that are gone afterwards prove that a prompt was shown; keys still waiting prove
 * that it was skipped.
 */
#include "kit/terminal/more_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"

using kit::session::UserFields;

namespace {

using kit::terminal::check_more;
using kit::terminal::line_input;
using kit::terminal::output;
using kit::terminal::reset_line_counter;
using kit::terminal::set_stacked_input;
using test_support::LocalDoor;

// A listing whose page is full.
void full_page(LocalDoor& door, std::uint8_t page_length = 23) {
  (void)door;
  kit::session::set_user_field(UserFields::page_length, page_length);
  // One above the page length is the lowest counter that prompts: with 23 lines, 23 does not
  // prompt yet and 24 does.
  reset_line_counter(static_cast<std::int16_t>(page_length + 1));
}

// One answer and the state it must leave. The expected line_counter tells the outcomes apart: 1
// starts a new page, 1000 marks a stopped listing and -30000 keeps the counter below the page
// length for a long time.
struct MoreCase {
  const char* what;
  const char* typed_before;  // what the previous prompt left in stacked_input
  const char* keys;
  const char* table;  // TESXMORE, when there is one
  bool stop;
  std::int16_t line_counter;
  const char* stacked_after;
};

// Enter leaves earlier answers alone, but typed words replace them: with "A" stacked, "n x" uses
// up the N and leaves "X", not "A X". After "f z" and "y" nothing is left, so the Z is gone too.
const MoreCase more_cases[] = {
    {"Enter goes on", "", "\r", nullptr, false, 1, ""},
    {"Y goes on", "", "y\r", nullptr, false, 1, ""},
    {"earlier answers stay", "A B", "\r", nullptr, false, 1, "A B"},
    {"N stops", "", "n\r", nullptr, true, 1000, ""},
    {"NS goes on without prompts", "", "ns\r", nullptr, false, -30000, ""},
    {"another word stops and stays", "", "q\r", nullptr, true, 1000, "Q"},
    {"words after N stay", "A", "n x\r", nullptr, true, 1000, "X"},
    {"help, then asked again", "", "?\ry\r", nullptr, false, 1, ""},
    {"F asks again", "", "f z\ry\r", nullptr, false, 1, ""},
    {"the board's translation", "", "x\r", "0 X N\r\n", true, 1000, ""},
};

class CheckMoreAnswers : public ::testing::TestWithParam<MoreCase> {};

TEST_P(CheckMoreAnswers, Answers) {
  const MoreCase& c = GetParam();
  LocalDoor door;
  door.board().write("TESMORE", "Enter goes on, N stops.\r\n");
  // Without a table the letters keep their built-in meaning; the last case maps X to N, so typing
  // x stops the listing.
  if (c.table) door.board().write("TESXMORE", c.table);
  full_page(door);
  set_stacked_input(c.typed_before);
  door.type_ahead(c.keys);

  EXPECT_EQ(check_more(), c.stop);
  EXPECT_EQ(output().line_counter, c.line_counter);
  EXPECT_EQ(line_input().stacked_input.str(), c.stacked_after);
  EXPECT_TRUE(output().type_ahead.empty());
  // The help text may appear just when the keys start with '?'. For other keys find gives a
  // different position or npos, and the text must be absent.
  EXPECT_EQ(door.screen_contains("Enter goes on, N stops."), std::string(c.keys).find('?') == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckMoreAnswers, ::testing::ValuesIn(more_cases));

// The queued N makes a shown prompt return true, so the return value and the emptied type-ahead
// both tell whether it asked. Page lengths 0 and 5 do not prompt even at 500, while 6 does at 7.
TEST(CheckMore, PromptsOnlyWhenThePageIsFull) {
  struct Case {
    int page_length;
    std::int16_t line_counter;
    bool prompts;
  } cases[] = {{23, 23, false}, {23, 24, true}, {0, 500, false},
               {5, 500, false}, {6, 7, true},   {23, -30000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page_length << " lines, counter " << c.line_counter);
    LocalDoor door;
    kit::session::set_user_field(UserFields::page_length, static_cast<std::uint8_t>(c.page_length));
    reset_line_counter(c.line_counter);
    door.type_ahead("n\r");
    EXPECT_EQ(check_more(), c.prompts);
    EXPECT_EQ(output().type_ahead.empty(), c.prompts);
  }
}

TEST(CheckMore, StopsAtOnceWhenTheListingStoppedOrTheSessionEnds) {
  LocalDoor door;
  reset_line_counter(1000);
  EXPECT_TRUE(check_more());
  // Back to a counter that would not stop, so the second true can come only from the ended
  // session.
  reset_line_counter(1);
  kit::terminal::end_session();
  EXPECT_TRUE(check_more());
}

// A caller who is gone answers every prompt with the end-of-session byte: help whose topic
// prompt comes back for each answer must end all the same.
TEST(CheckMore, HelpEndsWhenTheCallerIsGone) {
  LocalDoor door;
  door.board().write("TESMORE", "~");
  door.type_ahead("?\r");
  // A session ended beforehand would make check_more return at once, so it ends from inside a
  // sleep instead.
  door.step_clock_while_sleeping([] { kit::terminal::end_session(); });
  full_page(door);
  EXPECT_TRUE(check_more());
  EXPECT_TRUE(kit::terminal::key_input().session_ending);
}

TEST(CheckMore, CursorMovesCountAsLines) {
  LocalDoor door;
  kit::session::set_user_field(UserFields::page_length, 23);
  kit::terminal::ansi_screen_write("\x1b[10;1H");  // the caller's cursor move
  // Set after the cursor move, so the 11 expected below comes from check_more looking at the
  // cursor: row 10 plus one, which is more than the 5 counted.
  reset_line_counter(5);
  EXPECT_FALSE(check_more());
  EXPECT_EQ(output().line_counter, 11);
}

TEST(CheckMore, ColourComesBackAfterThePrompt) {
  LocalDoor door;
  kit::session::set_graphics_mode(true);
  full_page(door);
  kit::terminal::send_text(kit::terminal::colour_sequence("0;1;33"));
  door.type_ahead("\r");
  EXPECT_FALSE(check_more());
  EXPECT_EQ(output().last_colour.view(), "\x1b[0;1;33m");
  // The sequence at the end of the line shows that the colour was sent again, not just remembered.
  EXPECT_TRUE(output().current_line.view().ends_with("\x1b[0;1;33m"));
}

TEST(CheckMore, TwentyPromptsEndTheSession) {
  LocalDoor door;
  full_page(door);
  // A count from earlier errors; it must still be 3 when the prompt has given up, although the
  // prompt met far more bad answers than that.
  kit::files::set_input_error_count(3);
  std::string keys;
  for (int i = 0; i < 25; ++i) keys += "f\r";
  door.type_ahead(keys);
  EXPECT_TRUE(check_more());
  EXPECT_TRUE(kit::terminal::key_input().session_ending);
  EXPECT_TRUE(door.screen_contains("Excessive Input Errors!"));
  EXPECT_EQ(kit::files::fatal_errors().input_error_count, 3);
  // The 20th prompt ends at its first key, as the session is over.
  EXPECT_EQ(output().type_ahead.view(), "\rf\rf\rf\rf\rf\r");
}

// A closing NS after a space or semicolon is cut off and switches prompts off. Alone it is the
// answer itself, and "NSX" is an ordinary word.
TEST(ReadAnswer, NonStopSuffix) {
  struct Case {
    const char* typed;
    const char* answer;
    bool nonstop;
  } cases[] = {
      {"foo ns\r", "FOO", true},       {"foo;ns\r", "FOO", true}, {"ns\r", "NS", false},
      {"foo nsx\r", "FOO NSX", false}, {"y n\r", "Y N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LocalDoor door;
    door.type_ahead(c.typed);
    kit::terminal::ask("Which file?", "");
    EXPECT_EQ(line_input().stacked_input.str(), c.answer);
    EXPECT_EQ(output().line_counter == -30000, c.nonstop);
  }
}

TEST(Prompts, AskShowsPromptAndOptions) {
  LocalDoor door;
  door.type_ahead("abc\r");
  kit::terminal::ask_or_none("Search for");
  // The screen keeps the typed case; the stacked answer is in capitals.
  EXPECT_EQ(door.row(1), "Search for (Enter)=none? abc");
  EXPECT_EQ(line_input().stacked_input.view(), "ABC");
}

TEST(Prompts, WaitForEnterLeavesWhatWasTyped) {
  LocalDoor door;
  set_stacked_input("OLD");
  door.type_ahead("x y\r");
  kit::terminal::wait_for_enter();
  EXPECT_EQ(line_input().stacked_input.view(), "X Y");
  EXPECT_EQ(output().line_counter, 1);
  // The prompt and the answer are erased.
  EXPECT_FALSE(door.screen_contains("Press (Enter) to continue:"));
}

// A pause needs a counter from 2 to 999: 1 means nothing was shown since the reset, and 1000 means
// the listing was stopped. Expert mode skips the pause even at 5.
TEST(Prompts, PauseOnlyAfterSomethingWasShown) {
  struct Case {
    std::int16_t line_counter;
    char expert;
    bool pauses;
  } cases[] = {
      {1, 'N', false}, {2, 'N', true}, {999, 'N', true}, {1000, 'N', false}, {5, 'Y', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_counter);
    LocalDoor door;
    kit::session::set_user_field(UserFields::expert_mode, c.expert);
    reset_line_counter(c.line_counter);
    door.type_ahead("\r");
    kit::terminal::pause_if_needed();
    EXPECT_EQ(output().type_ahead.empty(), c.pauses);
  }
}

}  // namespace
