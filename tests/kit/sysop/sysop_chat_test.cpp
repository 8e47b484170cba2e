#include "kit/sysop/sysop_chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/key_input.h"
#include "kit/testing/seeding.h"
#include "platform/console/scan_codes.h"
#include "platform/console/video.h"
#include "tests/support/local_door.h"
#include "tests/support/output_test_kit.h"
#include "util/saved_text.h"

using kit::session::PcboardSysFields;

namespace {

using kit::sysop::sysop_chat;
using kit::terminal::key_input;

constexpr std::uint8_t bright_green = 0x0A;

class SysopChat : public ::testing::Test {
 protected:
  SysopChat() {
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::caller_log_name,
                                  kit.board().path("CALLER.LOG"));
    kit.board().write("TESCHAT", "Chat with the sysop\r\n");
  }

  // The row below the chat's opening line, where the typing starts.
  int first_chat_row() const {
    for (int row = 1; row <= platform::video().rows; ++row)
      if (kit.row(row).find("Sysop CHAT active at 12:00") != std::string::npos) return row + 2;
    return 0;
  }

  test_support::OutputTestKit kit;
};

// The sysop's typing as it lands on the screen: words that start past column 68 and characters
// past column 78 go to the next line; a space past column 78 is a line end.
TEST(SysopChatTyping, WordWrapAndEditing) {
  const std::string a66(66, 'a'), a68(68, 'a'), a77(77, 'a'), a78(78, 'a');
  struct Case {
    std::string keys;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {a66 + " b", {a66 + " b"}},
      {a68 + " b", {a68, "b"}},
      {a77 + "c", {a77 + "c"}},
      {a78 + "c", {a78, "c"}},
      {a78 + " d", {a78, "d"}},
      {"ab\bc\x7f"
       "d",
       {"ad"}},
      {"x\ry", {"x", "y"}},
      {"\n\x1a"
       "e",
       {"e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test_support::LocalDoor door(true);
    door.type_ahead(c.keys + "\x1b");
    sysop_chat();
    // The opening line (no chat screen here), then the typing.
    int row = 0;
    for (int r = 1; r <= platform::video().rows && row == 0; ++r)
      if (door.row(r).find("Sysop CHAT active at") != std::string::npos) row = r + 1;
    ASSERT_NE(row, 0);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(door.row(row + static_cast<int>(i)), c.rows[i]) << i;
    EXPECT_NE(door.row(row + static_cast<int>(c.rows.size())).find("Sysop CHAT ended at"),
              std::string::npos);
  }
}

TEST_F(SysopChat, OpensAndClosesWithTheLogLinesAndTheChatScreen) {
  kit::session::set_caller_field(PcboardSysFields::display_flag, " 0");
  kit.type_ahead("hi\x1b");
  sysop_chat();
  EXPECT_EQ(kit::session::pcboard_sys().image.get(PcboardSysFields::display_flag),
            "-1");  // the sysop sees the chat
  EXPECT_FALSE(key_input().chat_active);
  const int row = first_chat_row();
  ASSERT_NE(row, 0);
  EXPECT_EQ(kit.row(row - 2), "Press (ESC) to exit chat mode.  Sysop CHAT active at 12:00");
  EXPECT_EQ(kit.row(row - 1), "Chat with the sysop");
  EXPECT_EQ(kit.row(row), "hi");
  const std::string log = kit.board().read("CALLER.LOG");
  EXPECT_NE(log.find("      Sysop CHAT active at 12:00"), std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop CHAT ended at 12:00"), std::string::npos) << log;
}

TEST_F(SysopChat, SysopTypesInGreen) {
  kit::session::set_graphics_mode(true);
  kit.type_ahead("g\x1b");
  sysop_chat();
  const int row = first_chat_row();
  ASSERT_NE(row, 0);
  EXPECT_EQ(platform::cell_at(1, row).character, 'g');
  EXPECT_EQ(platform::cell_at(1, row).attribute, bright_green);
}

// What the caller is sent: a backspace at the start of a line would take the caller's cursor
// into the line above, so none is sent there.
TEST_F(SysopChat, BackspaceAtTheFirstColumnSendsNothing) {
  kit.type_ahead("\b\x1b");
  kit.capture_output();
  sysop_chat();
  EXPECT_EQ(kit.printed().find('\b'), std::string::npos);
  kit.clear_printed();
  kit.type_ahead("z\b\x1b");
  sysop_chat();
  EXPECT_NE(kit.printed().find("z\b \b"), std::string::npos);
}

TEST_F(SysopChat, F10DuringTheChatStartsNoSecondChat) {
  kit.press_extended(platform::scan::f10);
  kit.press('\x1b');
  sysop_chat();
  EXPECT_FALSE(key_input().chat_active);
  int opened = 0;
  for (int row = 1; row <= platform::video().rows; ++row)
    if (kit.row(row).find("Sysop CHAT active") != std::string::npos) ++opened;
  EXPECT_EQ(opened, 1);
}

// The session ends under the chat (the sysop's F8 here): the chat ends with it, and the code that
// tells of the end is not typed as a character.
TEST_F(SysopChat, EndOfTheSessionEndsTheChat) {
  kit.press_extended(platform::scan::f8);
  sysop_chat();
  EXPECT_TRUE(key_input().session_ending);
  EXPECT_FALSE(key_input().chat_active);
  EXPECT_FALSE(kit.screen_contains("\xE3"));
  EXPECT_TRUE(kit.screen_contains("Sysop CHAT ended at 12:00"));
}

}  // namespace
