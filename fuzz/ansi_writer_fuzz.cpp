// The local console's ANSI screen writer: bytes the door sends to the sysop's screen. The cursor
// never leaves the screen.
#include <cstdlib>

#include "kit/terminal/console.h"
#include "platform/console/video.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TESCONSOLE", "none", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kit::terminal::console_init();
  kit::terminal::ansi_screen_write(std::string_view(reinterpret_cast<const char*>(data), size));
  const platform::VideoState& video = platform::video();
  if (video.cursor_column < 1 || video.cursor_column > platform::screen_columns ||
      video.cursor_row < 1 || video.cursor_row > video.rows + 1)
    std::abort();
  return 0;
}
