// PCBOARD.DAT as the door reads it at start-up: every setting by its line number.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/pcboard_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::FuzzDoor door;
  door.board().write("PCBOARD.DAT", std::span(data, size));
  kit::session::read_pcboard_dat();
  return 0;
}
