/*
 * Drives toggle_input_file, which makes get_key read from a file on the board until the file ends
 * or a second call stops it. The tests type the name ahead, toggle, then compare keys and watch
 * key_input().input_file_open.
 */
#include "kit/sysop/input_file.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "tests/support/local_door.h"

namespace {

using kit::sysop::toggle_input_file;
using kit::terminal::get_key;
using kit::terminal::key_input;

class InputFile : public ::testing::Test {
 protected:
  test_support::LocalDoor door{true};
};

TEST_F(InputFile, KeysComeFromTheFileUntilItsEnd) {
  door.board().write("keys.txt", "ab\r\n");
  door.type_ahead("keys.txt\r");
  toggle_input_file();
  ASSERT_TRUE(key_input().input_file_open);
  EXPECT_TRUE(kit::terminal::line_input().stacked_input.empty());
  std::string keys;
  // Four reads match the file's four bytes, so CR and LF come through as keys like the letters.
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(get_key());
  EXPECT_EQ(keys, "ab\r\n");
  door.press('z');
  EXPECT_EQ(get_key(), 'z');  // the end of the file gives the keyboard back
  EXPECT_FALSE(key_input().input_file_open);
}

TEST_F(InputFile, SecondPressStopsTheFileAtOnce) {
  door.board().write("KEYS.TXT", "abc");
  door.type_ahead("KEYS.TXT\r");
  toggle_input_file();
  EXPECT_EQ(get_key(), 'a');
  // No name is asked for this time; 'b' and 'c' are still unread, and the 'z' below shows they are
  // dropped.
  toggle_input_file();
  EXPECT_FALSE(key_input().input_file_open);
  door.type_ahead("z");
  EXPECT_EQ(get_key(), 'z');
}

TEST_F(InputFile, NoNameOrAMissingFileLeavesTheKeyboard) {
  for (const char* answer : {"\r", "NO-SUCH.TXT\r"}) {
    SCOPED_TRACE(answer);
    door.type_ahead(answer);
    toggle_input_file();
    EXPECT_FALSE(key_input().input_file_open);
    EXPECT_TRUE(kit::terminal::line_input().stacked_input.empty());
  }
}

}  // namespace
