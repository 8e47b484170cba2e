/*
 * Keeps the text screen as a grid of character and attribute cells, with a window, a cursor and
 * screen settings in one shared state, and offers window-relative output and BIOS-style calls on
 * it. Writing and clearing change cells and mark their rows as changed; video_present then hands
 * the marks and the bell count to the presenter and resets them. Cursor and window positions are
 * stored from 1 in screen coordinates, and goto_xy, where_x and where_y convert to and from the
 * window. A VideoBatch holds presentation back, so that several changes reach the display
 * together.
 */
#include "platform/console/video.h"

#include <algorithm>

namespace platform {

namespace {

// Not part of the model: video_init leaves the display backend in place.
VideoPresenter& presenter() {
  static VideoPresenter display = nullptr;
  return display;
}

VideoState& state() {
  static VideoState model = [] {
    VideoState initial;
    // The model is usable before video_init runs, and with every row marked the first presentation
    // covers the whole screen.
    initial.cells.assign(static_cast<std::size_t>(initial.rows * screen_columns), Cell{});
    initial.row_changed.assign(static_cast<std::size_t>(initial.rows), true);
    return initial;
  }();
  return model;
}

// The helpers take the model from their caller, which has it at hand already.
Cell& cell_ref(VideoState& v, int column, int row) {
  return v.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

// Both rows count from 1 and are included: rows 3 to 5 set the flags at indexes 2 to 4.
void mark_rows(VideoState& v, int first, int last) {
  std::fill(v.row_changed.begin() + (first - 1), v.row_changed.begin() + last, true);
}

// Changes cells only; the caller must mark the row, or the display is not told of it.
void fill(VideoState& v, int row, int first_column, int last_column, std::uint8_t attribute) {
  if (first_column > last_column) return;
  std::fill_n(&cell_ref(v, first_column, row), last_column - first_column + 1,
              Cell{' ', attribute});
}

void scroll_window_up(VideoState& v, std::uint8_t attribute) {
  const int width = v.window_right - v.window_left + 1;
  if (width == screen_columns) {
    // The window's rows lie end to end: they move up in one go.
    std::copy_n(&cell_ref(v, 1, v.window_top + 1),
                (v.window_bottom - v.window_top) * screen_columns, &cell_ref(v, 1, v.window_top));
  } else {
    // Top row first, so that each row is read before it is overwritten: for rows 5 to 8, row 6
    // goes to 5, 7 to 6 and 8 to 7, and then row 8 is blanked. A window of one row is only
    // blanked.
    for (int row = v.window_top; row < v.window_bottom; ++row) {
      std::copy_n(&cell_ref(v, v.window_left, row + 1), width, &cell_ref(v, v.window_left, row));
    }
  }
  fill(v, v.window_bottom, v.window_left, v.window_right, attribute);
  mark_rows(v, v.window_top, v.window_bottom);
}

// A cursor that the BIOS put outside the window comes back inside before anything is written.
void keep_cursor_in_window(VideoState& v) {
  v.cursor_column = std::clamp(v.cursor_column, v.window_left, v.window_right);
  v.cursor_row = std::clamp(v.cursor_row, v.window_top, v.window_bottom);
}

// The column stays as it is; callers that want the start of the line set it themselves.
void line_feed(VideoState& v, std::uint8_t attribute) {
  if (v.cursor_row < v.window_bottom) {
    ++v.cursor_row;
  } else {
    scroll_window_up(v, attribute);
  }
}

}  // namespace

const VideoState& video() {
  return state();
}

void video_init(int rows) {
  VideoState& v = state();
  // The video mode and the EGA information outlive the reset; the rest of the model starts afresh.
  const std::uint8_t mode = v.video_mode;
  const std::uint8_t ega = v.ega_info;
  v = VideoState{};
  v.video_mode = mode;
  v.ega_info = ega;
  v.rows = std::clamp(rows, default_screen_rows, max_screen_rows);
  v.cells.assign(static_cast<std::size_t>(v.rows * screen_columns), Cell{});
  v.row_changed.assign(static_cast<std::size_t>(v.rows), true);
  v.window_bottom = v.rows;
}

// Takes screen coordinates, edges included. A window that is empty or reaches off the screen is
// ignored, leaving the old window and cursor in place.
void set_window(int left, int top, int right, int bottom) {
  VideoState& v = state();
  if (left < 1 || top < 1 || left > right || top > bottom || right > screen_columns ||
      bottom > v.rows) {
    return;
  }
  v.window_left = left;
  v.window_top = top;
  v.window_right = right;
  v.window_bottom = bottom;
  v.cursor_column = left;
  v.cursor_row = top;
  video_present();
}

void goto_xy(int column, int row) {
  VideoState& v = state();
  // With a window from column 10 to 20, column 3 becomes 12, while column 50 would be 59 and stops
  // at 20.
  v.cursor_column = std::clamp(v.window_left + column - 1, v.window_left, v.window_right);
  v.cursor_row = std::clamp(v.window_top + row - 1, v.window_top, v.window_bottom);
  video_present();
}

// Can lie outside the window after bios_set_cursor_position: with the window's left edge at 10 and
// the cursor in screen column 1, the result is -8.
int where_x() {
  return video().cursor_column - video().window_left + 1;
}
int where_y() {
  return video().cursor_row - video().window_top + 1;
}

void clear_window(std::uint8_t attribute) {
  VideoState& v = state();
  for (int row = v.window_top; row <= v.window_bottom; ++row) {
    fill(v, row, v.window_left, v.window_right, attribute);
  }
  mark_rows(v, v.window_top, v.window_bottom);
  v.cursor_column = v.window_left;
  v.cursor_row = v.window_top;
  video_present();
}

void clear_to_eol(std::uint8_t attribute) {
  VideoState& v = state();
  keep_cursor_in_window(v);
  fill(v, v.cursor_row, v.cursor_column, v.window_right, attribute);
  mark_rows(v, v.cursor_row, v.cursor_row);
  video_present();
}

void write_text(std::string_view bytes, std::uint8_t attribute) {
  VideoState& v = state();
  keep_cursor_in_window(v);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    switch (c) {
      case '\a':
        ++v.bells;
        break;
      case '\b':
        // Moves without erasing, and stops at the window's left edge instead of going back a row.
        if (v.cursor_column > v.window_left) --v.cursor_column;
        break;
      case '\n':
        line_feed(v, attribute);
        break;
      case '\r':
        v.cursor_column = v.window_left;
        break;
      default: {
        // Glyphs up to the window's edge or the next control go in one run.
        std::size_t end = i;
        int column = v.cursor_column;
        Cell* out = &cell_ref(v, column, v.cursor_row);
        while (end < bytes.size() && column <= v.window_right) {
          const auto g = static_cast<std::uint8_t>(bytes[end]);
          if (g == '\a' || g == '\b' || g == '\n' || g == '\r') break;
          *out++ = Cell{g, attribute};
          ++end;
          ++column;
        }
        v.row_changed[static_cast<std::size_t>(v.cursor_row - 1)] = true;
        // The loop's own increment then lands on the first byte not yet written. The run took at
        // least one byte, because the cursor is inside the window and this byte is no control.
        i = end - 1;
        // Filling the last column wraps at once, so a character in the window's bottom right
        // corner scrolls it.
        if (column > v.window_right) {
          v.cursor_column = v.window_left;
          line_feed(v, attribute);
        } else {
          v.cursor_column = column;
        }
      }
    }
  }
  video_present();
}

// The reference points into the model: later writes show through it, and video_init ends its life.
const Cell& cell_at(int column, int row) {
  return cell_ref(state(), column, row);
}

// Takes screen coordinates, ignores the window and does not present; the change shows at the next
// video_present.
void put_cell(int column, int row, Cell cell) {
  VideoState& v = state();
  cell_ref(v, column, row) = cell;
  mark_rows(v, row, row);
}

void video_set_direct(bool direct) {
  state().direct_video = direct;
}

void video_set_mode(std::uint8_t mode) {
  state().video_mode = mode;
}

std::uint8_t bios_video_mode() {
  return video().video_mode;
}
std::uint8_t bios_ega_info() {
  return video().ega_info;
}
std::uint8_t bios_font_rows_minus_one(std::uint8_t) {
  return static_cast<std::uint8_t>(video().rows - 1);
}

void bios_set_cursor_position(std::uint8_t, std::uint8_t row, std::uint8_t column) {
  VideoState& v = state();
  // The BIOS counts from 0, the model from 1. The window is not consulted here; write_text and
  // clear_to_eol pull the cursor back inside.
  v.cursor_row = row + 1;
  v.cursor_column = std::min(column + 1, screen_columns);
  video_present();
}

void video_set_presenter(VideoPresenter display) {
  presenter() = display;
}

void video_present() {
  VideoState& v = state();
  // Marks and bells are kept on this early return, so they add up until a presentation can happen.
  if (v.batch_depth > 0 || presenter() == nullptr) return;
  presenter()(v.row_changed, v.bells);
  v.row_changed.assign(v.row_changed.size(), false);
  v.bells = 0;
}

VideoBatch::VideoBatch() {
  ++state().batch_depth;
}

VideoBatch::~VideoBatch() {
  // Only the end of the outermost batch presents, so batches can nest.
  if (--state().batch_depth == 0) video_present();
}

}  // namespace platform
