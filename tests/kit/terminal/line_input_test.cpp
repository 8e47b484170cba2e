#include "kit/terminal/line_input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kit/session/pcboard_dat.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "platform/console/keyboard.h"
#include "tests/support/local_door.h"

namespace {

using kit::terminal::edit_line;
using kit::terminal::line_input;
using kit::terminal::output;
using kit::terminal::reset_line_counter;
using kit::terminal::set_answer;
using kit::terminal::set_chat_request_check;
using kit::terminal::set_stacked_input;
using test_support::LocalDoor;

struct EditCase {
  const char* what;
  const char* given;  // text given in advance
  const char* keys;
  std::size_t max_length;
  bool echo;
  bool finish_when_full;
  bool escape_accepted;
  const char* text;   // the edited text
  const char* shown;  // row 1 of the local screen afterwards
  const char* left;   // keys still typed ahead
};

const EditCase edit_cases[] = {
    {"backspace", "", "abc\bd\r", 80, true, false, false, "abd", "Name? abd", ""},
    {"delete works as backspace", "",
     "ab\x7f\x7f\x7f"
     "c\r",
     80, true, false, false, "c", "Name? c", ""},
    {"tab at length 0", "", "\tx\r", 80, true, false, false, "    x", "Name?     x", ""},
    {"tab at length 1", "", "a\t\r", 80, true, false, false, "a   ", "Name? a", ""},
    {"tab at length 4", "", "abcd\t\r", 80, true, false, false, "abcd    ", "Name? abcd", ""},
    {"tab stops at the maximum", "", "a\t\r", 2, true, false, false, "a ", "Name? a", ""},
    {"password as dots", "", "secret\r", 20, false, false, false, "secret", "Name? ......", ""},
    {"escape erases the line", "", "abc\x1bxy\r", 80, true, false, false, "xy", "Name? xy", ""},
    {"escape as input when full ends it", "",
     "a\x1b"
     "b",
     2, true, true, true, "a\x1b", "", "b"},
    {"escape erases unless input ends when full", "",
     "a\x1b"
     "b\r",
     2, true, false, true, "b", "Name? b", ""},
    {"full line rings and keeps", "", "abcd\r", 3, true, false, false, "abc", "Name? abc", ""},
    {"full line ends the input", "", "abcd\r", 3, true, true, false, "abc", "Name? abc", "d\r"},
    {"given text is edited", "old", "\bd\r", 80, true, false, false, "old", "Name? old", ""},
    {"refused and control keys", "", "a\x82\x01\xc4\r", 80, true, false, false, "a\xc4", "", ""},
    {"sysop and line feed keys are ignored", "",
     "a\n\xff"
     "b\r",
     80, true, false, false, "ab", "Name? ab", ""},
    {"the session ends", "",
     "ab\xe3"
     "c\r",
     80, true, false, false, "\xe3", "", "c\r"},
};

class EditLine : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditLine, Keys) {
  const EditCase& c = GetParam();
  LocalDoor door;
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::escape_accepted, c.escape_accepted);
  kit::terminal::send_text("Name? ");
  door.type_ahead(c.keys);
  util::Text text = c.given;
  edit_line(text, c.max_length, c.echo, c.finish_when_full);
  EXPECT_EQ(text.str(), c.text);
  if (*c.shown) {
    EXPECT_EQ(door.row(1), c.shown);
  }
  EXPECT_EQ(output().type_ahead.str(), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditLine, ::testing::ValuesIn(edit_cases));

TEST(EditLineScreen, PromptAndAnswerMakeTheCurrentLine) {
  LocalDoor door;
  kit::terminal::send_text("Name? ");
  door.type_ahead("abc\bd\r");
  util::Text text;
  edit_line(text, 80, true, false);
  EXPECT_EQ(output().current_line.view(), "Name? abd");
}

TEST(EditLineScreen, RedrawBringsBackPromptAndText) {
  LocalDoor door;
  // Another node's chat request, shown while the caller is at the prompt; the caller goes on
  // typing on the sysop's keyboard.
  set_chat_request_check([] {
    kit::terminal::new_line();
    kit::terminal::send_line("Someone wants to chat");
    kit::terminal::redraw_input();
    platform::keyboard_store(platform::key_word(0, 'c'));
    platform::keyboard_store(platform::key_word(0, '\r'));
  });
  kit::terminal::send_text("Name? ");
  util::Text text = "ab";
  edit_line(text, 80, true, false);
  EXPECT_EQ(text.view(), "abc");
  EXPECT_EQ(door.row(1), "Name? ab");
  EXPECT_EQ(door.row(2), "Someone wants to chat");
  EXPECT_EQ(door.row(3), "Name? abc");
}

// A hidden answer (a password) shows as dots wherever the editor writes it: the echo, the text
// shown again after other output broke in, and the current line that erase_line and the next
// prompt on the same line work from.
TEST(EditLineScreen, HiddenAnswerNeverShownInTheClear) {
  LocalDoor door;
  door.set_time(13, 57, 30);  // a few minutes left: the disconnect warning breaks in
  kit::terminal::send_text("Password: ");
  int step = 0;
  door.step_clock_while_sleeping([&] {
    ++step;
    if (step == 1) door.press('#');
    if (step == 2) door.press('%');
    if (step == 40) door.press('&');  // the minute has turned: a new warning follows this key
    if (step == 41) door.press('\r');
  });
  util::BoundedString<20> password;
  edit_line(password, 20, false, false);
  EXPECT_EQ(password.view(), "#%&");
  EXPECT_TRUE(door.screen_contains("Warning: Automatic disconnect"));
  EXPECT_TRUE(door.screen_contains("Password: ..."));
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(door.row(r).find_first_of("#%&"), std::string::npos);
  EXPECT_EQ(output().current_line.view(), "Password: ...");
}

TEST(EditLineScreen, WrapsAtTheScreenEdge) {
  LocalDoor door;
  door.type_ahead(std::string(85, 'x') + "\r");
  util::Text text;
  edit_line(text, 100, true, false);
  EXPECT_EQ(text.size(), 85u);
  // A character never goes into column 80, where the screen would wrap by itself.
  EXPECT_EQ(door.row(1), std::string(79, 'x'));
  EXPECT_EQ(door.row(2), std::string(6, 'x'));
}

TEST(FilterChar, RefusesWhatTheBoardDoesNotAccept) {
  std::set<int> passing = {8, 9, 13, 27, 28, 29, 31};
  for (int code = 32; code <= 127; ++code) passing.insert(code);
  for (int code = 169; code <= 223; ++code) passing.insert(code);
  for (int code = 247; code <= 250; ++code) passing.insert(code);

  LocalDoor door;
  for (bool accept_all : {false, true}) {
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::accept_extended_characters,
                                  accept_all);
    for (int code = 0; code <= 255; ++code) {
      auto key = static_cast<std::uint8_t>(code);
      kit::terminal::filter_char(key);
      const bool kept = accept_all || passing.count(code) != 0;
      EXPECT_EQ(key, kept ? code : 0) << "code " << code << (accept_all ? " accepting all" : "");
    }
  }
}

TEST(StackedAnswers, TakenWordByWord) {
  struct Case {
    const char* line;
    std::vector<std::string> answers;
  } cases[] = {
      {"N;NS", {"N", "NS", ""}},
      {"N ; NS", {"N", "", "NS", ""}},
      {"  Y,Q  ", {"Y", "Q", ""}},
      {"\t12abc  x", {"12abc", "x"}},
  };
  LocalDoor door;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    set_stacked_input(c.line);
    for (const std::string& expected : c.answers) {
      kit::terminal::take_answer();
      EXPECT_EQ(line_input().answer.str(), expected);
    }
  }
  set_stacked_input("12abc");
  kit::terminal::take_answer();
  EXPECT_EQ(line_input().answer_number, 12);
}

TEST(StackedAnswers, TakingAnAnswerEndsAStoppedListing) {
  LocalDoor door;
  for (auto [before, after] : {std::pair<int, int>{1000, 1}, {1999, 1}, {2000, 2000}, {5, 5}}) {
    reset_line_counter(static_cast<std::int16_t>(before));
    kit::terminal::take_answer();
    EXPECT_EQ(output().line_counter, after);
  }
}

TEST(StackedAnswers, PushedBackToTheFront) {
  LocalDoor door;
  set_stacked_input("X  \r");
  set_answer("Q");
  kit::terminal::push_back_answer();
  EXPECT_EQ(line_input().stacked_input.view(), "Q X");

  set_answer("");
  set_stacked_input("Y \t");
  kit::terminal::push_back_answer();
  EXPECT_EQ(line_input().stacked_input.view(), "Y");

  set_answer("LONG");
  set_stacked_input(std::string(254, 'a'));
  kit::terminal::push_back_answer();
  EXPECT_EQ(line_input().stacked_input.size(), 255u);
  EXPECT_EQ(line_input().stacked_input.view().substr(0, 6), "LONG a");
}

}  // namespace
