// The PC text screen as a model: rows x 80 cells of (code page 437 character, attribute), with the
// text window, the cursor and the attribute rules of the BIOS and the run time's screen unit.
// "Direct" (video memory) and "BIOS" writes both land here; a display backend
// (console_display.h) is told what changed and shows the model on the sysop's terminal, or nowhere
// is told and the model is all there is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int screen_columns = 80;
inline constexpr int default_screen_rows = 25;
// The tallest text mode of a VGA adapter; a larger terminal shows 50 rows.
inline constexpr int max_screen_rows = 50;

inline constexpr std::uint8_t video_mode_colour = 3;
inline constexpr std::uint8_t video_mode_monochrome = 7;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

// Rows and columns are counted from 1. The window and the cursor are absolute screen positions;
// the operations below take and give positions relative to the window, as the screen unit does.
struct VideoState {
  int rows = default_screen_rows;
  std::vector<Cell> cells;        // rows * screen_columns, row-major
  std::vector<bool> row_changed;  // rows the display backend has not been told of yet
  int window_left = 1, window_top = 1, window_right = screen_columns, window_bottom = rows;
  // The BIOS may place the cursor below the last row, which hides it.
  int cursor_column = 1, cursor_row = 1;
  int bells = 0;             // BEL characters written and not yet handed to the display
  bool direct_video = true;  // how writes are said to reach the screen; both land here
  std::uint8_t video_mode = video_mode_colour;  // int 10h AH=0Fh
  // BIOS data 0040:0087 (EGA information): bit 3 clear means the EGA/VGA is the active display.
  std::uint8_t ega_info = 0x60;
  int batch_depth = 0;  // > 0 while a VideoBatch defers drawing
};

VideoState& video();

// Clears the screen to grey on black, whole-screen window, cursor home. rows is clamped to
// default_screen_rows..max_screen_rows.
void video_init(int rows = default_screen_rows);

// The screen unit's operations. set_window ignores a window that does not fit on the screen and
// otherwise puts the cursor at the window's top left corner.
void set_window(int left, int top, int right, int bottom);
// Relative to the window. A position outside the window stops at its nearest edge, as the
// cursor of the caller's ANSI terminal does.
void goto_xy(int column, int row);
int where_x();  // cursor column within the window
int where_y();  // cursor row within the window
void clear_window(std::uint8_t attribute);
void clear_to_eol(std::uint8_t attribute);
// Writes bytes at the cursor in the attribute: CR, LF, BS and BEL act as controls, every other
// byte is a glyph. The cursor wraps at the window's right edge and the window scrolls up at its
// bottom.
void write_text(std::string_view bytes, std::uint8_t attribute);

// Reads the model (absolute positions), for the display backend and for tests.
const Cell& cell_at(int column, int row);

// BIOS services the toolkit calls.
std::uint8_t bios_video_mode();  // int 10h AH=0Fh
std::uint8_t bios_ega_info();    // byte at 0040:0087
// int 10h AX=1130h BH=0: returns DL, the number of screen rows minus 1. Adapters that do not
// answer leave DL as the caller preset it; this one is an EGA/VGA and always answers.
std::uint8_t bios_font_rows_minus_one(std::uint8_t dl_preset);
// int 10h AH=02h: row and column from 0. A row below the screen hides the cursor.
void bios_set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column);

// The display backend: told which rows changed since it was last told (element 0 is row 1) and
// the bells written meanwhile; it reads the cells and the cursor from the model. Null for none.
using VideoPresenter = void (*)(const std::vector<bool>& changed_rows, int bells);
void video_set_presenter(VideoPresenter presenter);

// Tells the display what changed, unless a VideoBatch is open; the changes are then its own.
void video_present();

// Holds drawing back while several operations change the screen; the outermost batch draws.
class VideoBatch {
 public:
  VideoBatch() { ++video().batch_depth; }
  ~VideoBatch() {
    if (--video().batch_depth == 0) video_present();
  }
  VideoBatch(const VideoBatch&) = delete;
  VideoBatch& operator=(const VideoBatch&) = delete;
};

}  // namespace platform
