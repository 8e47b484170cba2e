#include "kit/terminal/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/console/video.h"

namespace kit::terminal {
namespace {

std::string row_text(int row) {
  std::string text;
  for (int column = 1; column <= platform::screen_columns; ++column) {
    text += static_cast<char>(platform::cell_at(column, row).character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESCONSOLE", "none", 1);
    unsetenv("PCB");
    unsetenv("OVCRT");
    platform::video().video_mode = platform::video_mode_colour;
    console_init();
  }
  void TearDown() override { platform::video().video_mode = platform::video_mode_colour; }
};

TEST_F(ConsoleTest, StartsWithTheScreensAttributeAndTheFullWindow) {
  EXPECT_EQ(console().screen_attribute, 0x07);
  EXPECT_EQ(console().ansi_foreground, 7);
  EXPECT_EQ(console().ansi_background, 0);
  EXPECT_EQ(console().last_text_row, 23);
  EXPECT_TRUE(console().direct_video);
  EXPECT_EQ(platform::video().window_bottom, 25);
}

TEST_F(ConsoleTest, StartsWithAnEmptyKeyboard) {
  platform::keyboard_store(platform::key_word(0x3B, 0));  // F1: 0, then its scan code
  ASSERT_EQ(local_read_key(), 0);
  platform::keyboard_store(platform::key_word(0, 'x'));
  console_init();
  EXPECT_FALSE(local_key_pressed());
}

// Each case writes its chunks in order (a sequence may be split between them) and checks the
// attribute and the cursor that result.
struct WriterCase {
  const char* name;
  std::vector<std::string> chunks;
  std::uint8_t attribute;
  int column, row;
  bool moved;
  bool monochrome = false;
};

const WriterCase writer_cases[] = {
    {"bold red", {"\x1b[0;1;31m"}, 0x0C, 1, 1, false},
    {"grey on blue", {"\x1b[0;44m"}, 0x17, 1, 1, false},
    {"monochrome background", {"\x1b[0;47m"}, 0x70, 1, 1, false, true},
    {"monochrome keeps bold", {"\x1b[0;1;32;41m"}, 0x48, 1, 1, false, true},
    {"bare m changes nothing", {"\x1b[1;33;44m", "\x1b[m"}, 0x1E, 1, 1, false},
    {"blink and reset", {"\x1b[5;36m", "\x1b[0m"}, 0x07, 1, 1, false},
    {"bold and blink kept", {"\x1b[1;5m", "\x1b[34m"}, 0x89, 1, 1, false},
    {"split colour", {"\x1b[44m", "\x1b[1;3", "1mText"}, 0x1C, 5, 1, false},
    {"split after escape", {"ab\x1b", "[3Ccd"}, 0x07, 8, 1, true},
    {"empty first parameter", {"\x1b[;5H"}, 0x07, 5, 1, true},
    {"home", {"\x1b[10;10H", "\x1b[H"}, 0x07, 1, 1, true},
    {"f is H", {"\x1b[3;7f"}, 0x07, 7, 3, true},
    {"up stops at row 1", {"\x1b[2;4H\x1b[5A"}, 0x07, 4, 1, true},
    {"down, right, left", {"\x1b[10;10H\x1b[3B\x1b[4C\x1b[2D"}, 0x07, 12, 13, true},
    {"left stops at column 1", {"\x1b[1;3H\x1b[9D"}, 0x07, 1, 1, true},
    {"numbers wrap at 256", {"\x1b[300C"}, 0x07, 45, 1, true},
    {"colour numbers wrap", {"\x1b[1;287m"}, 0x0C, 1, 1, false},
    {"a zero count moves nothing", {"\x1b[5;5H\x1b[0A"}, 0x07, 5, 5, true},
    {"right edge stops the cursor", {"\x1b[99C"}, 0x07, 80, 1, true},
    {"save and restore", {"\x1b[4;6H\x1b[s", "xyz\r\n\x1b[9;9H\x1b[u"}, 0x07, 6, 4, true},
    {"restore with nothing saved", {"\x1b[7;7H\x1b[u"}, 0x07, 1, 1, true},
    {"eleventh parameter dropped", {"\x1b[1;1;1;1;1;1;1;1;1;31;32m"}, 0x0C, 1, 1, false},
    {"unknown command", {"\x1b[5Zab"}, 0x07, 3, 1, false},
    {"other letter ends the sequence", {"a\x1bXb"}, 0x07, 3, 1, false},
};

TEST_F(ConsoleTest, AnsiWriterTable) {
  for (const WriterCase& c : writer_cases) {
    SetUp();
    if (c.monochrome) platform::video().video_mode = platform::video_mode_monochrome;
    for (const std::string& chunk : c.chunks) ansi_screen_write(chunk);
    EXPECT_EQ(console().screen_attribute, c.attribute) << c.name;
    EXPECT_EQ(local_x(), c.column) << c.name;
    EXPECT_EQ(local_y(), c.row) << c.name;
    EXPECT_EQ(console().cursor_positioned, c.moved) << c.name;
    EXPECT_FALSE(console().in_sequence) << c.name;
  }
}

TEST_F(ConsoleTest, TextLandsInTheAttributeInEffect) {
  ansi_screen_write("\x1b[44m");
  ansi_screen_write("\x1b[1;3");
  ansi_screen_write("1mText\x1b[0m plain");
  EXPECT_EQ(row_text(1), "Text plain");
  EXPECT_EQ(platform::cell_at(1, 1).attribute, 0x1C);
  EXPECT_EQ(platform::cell_at(4, 1).attribute, 0x1C);
  EXPECT_EQ(platform::cell_at(5, 1).attribute, 0x07);
  // A sequence left open swallows nothing but itself.
  ansi_screen_write("\x1b[");
  EXPECT_TRUE(console().in_sequence);
  ansi_screen_write("2;1Hnext");
  EXPECT_EQ(row_text(2), "next");
}

TEST_F(ConsoleTest, ClearsUseTheScreenAttributeInsideTheWindow) {
  ansi_screen_write("full row of text\r\nsecond row");
  ansi_screen_write("\x1b[1;5H\x1b[44m\x1b[K");
  EXPECT_EQ(row_text(1), "full");
  EXPECT_EQ(platform::cell_at(80, 1).attribute, 0x17);
  EXPECT_EQ(platform::cell_at(4, 1).attribute, 0x07);
  window_to_row(23);
  ansi_screen_write("\x1b[5;5H\x1b[2J");
  EXPECT_EQ(local_x(), 1);
  EXPECT_EQ(local_y(), 1);
  EXPECT_EQ(row_text(2), "");
  EXPECT_EQ(platform::cell_at(1, 23).attribute, 0x17);
  EXPECT_EQ(platform::cell_at(1, 24).attribute, 0x07);  // status rows untouched
}

TEST_F(ConsoleTest, OutputInsideTheTextAreaNeverReachesTheStatusRows) {
  full_window();
  local_goto(1, 24);
  ansi_screen_write("status");
  window_to_row(console().last_text_row);
  local_goto(1, 23);
  for (int line = 0; line < 30; ++line) ansi_screen_write("line\r\n");
  EXPECT_EQ(row_text(24), "status");
  EXPECT_EQ(row_text(22), "line");
  EXPECT_EQ(row_text(23), "");
  EXPECT_EQ(local_y(), 23);
  // Moves are clamped to the window as well.
  ansi_screen_write("\x1b[40;1H");
  EXPECT_EQ(local_y(), 23);
}

TEST_F(ConsoleTest, WindowAndColourOperations) {
  local_window(11, 5, 30, 10);
  EXPECT_EQ(local_x(), 1);
  EXPECT_EQ(local_y(), 1);
  local_goto(0, -3);
  EXPECT_EQ(platform::video().cursor_column, 11);
  EXPECT_EQ(platform::video().cursor_row, 5);
  local_goto(3, 2);
  EXPECT_EQ(platform::video().cursor_column, 13);
  EXPECT_EQ(platform::video().cursor_row, 6);
  reverse_colour();
  local_clear_screen();
  EXPECT_EQ(platform::cell_at(11, 5).attribute, 0x70);
  EXPECT_EQ(platform::cell_at(30, 10).attribute, 0x70);
  EXPECT_EQ(platform::cell_at(31, 10).attribute, 0x07);
  EXPECT_EQ(platform::cell_at(11, 11).attribute, 0x07);

  save_local_colour();
  blink_colour();
  EXPECT_EQ(console().screen_attribute, 0xF0);
  normal_colour();
  EXPECT_EQ(console().screen_attribute, 0x0F);
  restore_local_colour();
  EXPECT_EQ(console().screen_attribute, 0x70);

  full_window();
  hide_cursor();
  EXPECT_EQ(platform::video().cursor_row, 26);  // one below the 25-row screen
  EXPECT_EQ(platform::video().cursor_column, 1);
}

TEST_F(ConsoleTest, BiosOutputKeepsTheTextAreaAt23) {
  struct Case {
    const char* pcb;
    const char* ovcrt;
    bool direct;
  };
  const Case cases[] = {
      {"/BIO", nullptr, false}, {"/X/BIO:1", nullptr, false}, {"/bio", nullptr, true},
      {nullptr, "1", false},    {nullptr, "", true},          {"", nullptr, true},
  };
  for (const Case& c : cases) {
    c.pcb ? setenv("PCB", c.pcb, 1) : unsetenv("PCB");
    c.ovcrt ? setenv("OVCRT", c.ovcrt, 1) : unsetenv("OVCRT");
    console_init();
    EXPECT_EQ(console().direct_video, c.direct) << (c.pcb ? c.pcb : "") << (c.ovcrt ? c.ovcrt : "");
    EXPECT_EQ(platform::video().direct_video, c.direct);
  }
  unsetenv("PCB");
  unsetenv("OVCRT");
}

TEST_F(ConsoleTest, ConsoleOutputShowsEveryWriteAndKeepsSequencesSplitByItsBuffer) {
  TextFile& output = console_output();
  EXPECT_EQ(output.mode, TextMode::output);
  text_write(output, "\x1b[1;31mhi");
  EXPECT_EQ(row_text(1), "hi");  // on the screen when the write returns
  EXPECT_EQ(platform::cell_at(1, 1).attribute, 0x0C);
  EXPECT_EQ(output.buffer_position, 0);
  // The buffer fills in the middle of the sequence; the writer completes it on the next fill.
  text_write(output, "\r\n" + std::string(TextFile::own_buffer_size - 4, '.') + "\x1b[0;44mX");
  EXPECT_EQ(platform::cell_at(45, 3).character, 'X');
  EXPECT_EQ(platform::cell_at(45, 3).attribute, 0x17);
  EXPECT_EQ(platform::cell_at(44, 3).attribute, 0x0C);
  // Reopening installs the writer again.
  EXPECT_EQ(text_rewrite(output), 0);
  text_write(output, "\x1b[5;1Hagain");
  EXPECT_EQ(row_text(5), "again");
}

}  // namespace
}  // namespace kit::terminal
