// A display file: its lines with macros, @X colour codes, $NOMACS$ and $HELPFILE$.
#include "fuzz/support/fuzz_door.h"
#include "kit/display/display_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::FuzzDoor door;
  door.board().write("SCREEN", std::span(data, size));
  kit::display::show_display_file("SCREEN");
  return 0;
}
