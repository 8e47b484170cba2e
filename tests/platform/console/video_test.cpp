/*
 * Writes to the emulated text screen and reads its cells, cursor and window back. The screen is
 * shared state, so the fixture sets it up anew before each test. cell_at, row_text and set_window
 * count from 1 on the whole screen, while goto_xy, where_x and where_y count from 1 inside the
 * current window.
 */
#include "platform/console/video.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string row_text(int row, int from = 1, int to = screen_columns) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(cell_at(column, row).character);
  }
  // A blank row gives an empty string: find_last_not_of returns npos, and adding 1 wraps it to 0.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { video_init(); }
};

TEST_F(VideoTest, ControlsActAndEveryOtherByteIsAGlyph) {
  // The backspace moves onto b without erasing it, c replaces it, and after the carriage return X
  // replaces a.
  write_text("ab\bc\rX\n", 0x1F);
  EXPECT_EQ(row_text(1), "Xc");
  EXPECT_EQ(where_x(), 2);  // line feed keeps the column
  EXPECT_EQ(where_y(), 2);
  // The explicit length 5 keeps the zero byte in the string. Four glyphs fill columns 2 to 5, and
  // the bell takes no cell.
  write_text(std::string("\x01\x18\x00\xdb\a", 5), 0x07);
  EXPECT_EQ(cell_at(2, 2).character, 0x01);
  EXPECT_EQ(cell_at(4, 2).character, 0x00);
  EXPECT_EQ(cell_at(5, 2).character, 0xDB);
  EXPECT_EQ(video().bells, 1);
  EXPECT_EQ(cell_at(1, 1).attribute, 0x1F);
  // The cursor is in column 6: five backspaces reach column 1 and the sixth must do nothing.
  write_text("\b\b\b\b\b\b", 0x07);
  EXPECT_EQ(where_x(), 1);  // backspace stops at the window's edge
}

TEST_F(VideoTest, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  write_text("outside", 0x07);
  set_window(11, 3, 20, 5);
  EXPECT_EQ(where_x(), 1);
  EXPECT_EQ(where_y(), 1);
  // Thirty characters exactly fill the window's three rows of ten. The wrap after the last one
  // scrolls the digits out.
  write_text("0123456789abcdefghijKLMNOPQRST", 0x70);
  // The third row filled up to the edge: the cursor wrapped, so the window scrolled once.
  EXPECT_EQ(row_text(3, 11, 20), "abcdefghij");
  EXPECT_EQ(row_text(4, 11, 20), "KLMNOPQRST");
  EXPECT_EQ(row_text(5, 11, 20), "");
  EXPECT_EQ(cell_at(11, 5).attribute, 0x70);  // the new line is blank in the attribute
  EXPECT_EQ(where_x(), 1);
  EXPECT_EQ(where_y(), 3);
  EXPECT_EQ(row_text(1), "outside");
  EXPECT_EQ(row_text(6), "");
  EXPECT_EQ(cell_at(10, 3).character, ' ');
  EXPECT_EQ(cell_at(21, 4).character, ' ');
}

TEST_F(VideoTest, AFullWidthWindowScrollsOnlyItsRows) {
  write_text("above", 0x07);
  goto_xy(1, 5);
  write_text("below", 0x07);
  set_window(1, 2, screen_columns, 4);
  // Four lines for three rows: the line feed after "three" scrolls "one" away. "four" ends long
  // before the last column, so the attribute checked there comes from the scroll.
  write_text("one\r\ntwo\r\nthree\r\nfour", 0x70);
  EXPECT_EQ(row_text(1), "above");
  EXPECT_EQ(row_text(2), "two");
  EXPECT_EQ(row_text(3), "three");
  EXPECT_EQ(row_text(4), "four");
  EXPECT_EQ(cell_at(screen_columns, 4).attribute, 0x70);  // the new line is blank in the attribute
  EXPECT_EQ(row_text(5), "below");
}

TEST_F(VideoTest, WindowsThatDoNotFitAreIgnored) {
  set_window(5, 5, 60, 20);
  const int cases[][4] = {
      {0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9}};
  for (const auto& w : cases) {
    set_window(w[0], w[1], w[2], w[3]);
    // Each refused window has another left edge than 5 and another bottom than 20, so these two
    // fields show if one was taken.
    EXPECT_EQ(video().window_left, 5);
    EXPECT_EQ(video().window_bottom, 20);
  }
}

TEST_F(VideoTest, ClearToEndOfLineStopsAtTheWindow) {
  write_text(std::string(80, '#'), 0x07);
  set_window(1, 1, 40, 10);
  goto_xy(30, 1);
  clear_to_eol(0x4F);
  // Columns 30 to 40 are cleared, 11 cells; the 29 before them and the 40 beyond the window stay.
  EXPECT_EQ(row_text(1), std::string(29, '#') + std::string(11, ' ') + std::string(40, '#'));
  EXPECT_EQ(cell_at(40, 1).attribute, 0x4F);
  EXPECT_EQ(cell_at(41, 1).attribute, 0x07);
}

TEST_F(VideoTest, ScreenRowsFollowTheDisplayWithinTheAdaptersRange) {
  // Sizes outside 25 to 50 go to the nearer limit: 80 becomes 50 and 24 becomes 25.
  const int cases[][2] = {{25, 25}, {43, 43}, {50, 50}, {80, 50}, {24, 25}};
  for (const auto& c : cases) {
    video_init(c[0]);
    EXPECT_EQ(video().rows, c[1]);
    EXPECT_EQ(bios_font_rows_minus_one(0), c[1] - 1);
    EXPECT_EQ(video().window_bottom, c[1]);
  }
}

TEST_F(VideoTest, TheBiosCanHideTheCursorAndWritesBringItBack) {
  // The BIOS counts from 0, so row 25 is the 26th, just below a screen of 25.
  bios_set_cursor_position(0, 25, 0);
  EXPECT_EQ(video().cursor_row, 26);
  write_text("x", 0x07);
  EXPECT_EQ(cell_at(1, 25).character, 'x');
  EXPECT_EQ(video().cursor_row, 25);
}

}  // namespace
}  // namespace platform
