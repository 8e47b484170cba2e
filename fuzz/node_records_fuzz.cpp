// USERNET.DAT and VOLPIX.DAT as the node scan door lists them: every record of both files.
#include "fuzz/support/fuzz_door.h"
#include "korvane/node_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  fuzz_support::FuzzDoor door;
  door.board().write("USERNET.DAT", parts[0]);
  door.board().write("VOLPIX.DAT", parts[1]);
  korvane::ListingState& listing = korvane::listing();
  listing.config_lines[1] = fuzz_support::FuzzDoor::dos_name("USERNET.DAT");
  listing.config_lines[2] = fuzz_support::FuzzDoor::dos_name("VOLPIX.DAT");
  door.type_ahead("\r");  // the Enter the listing ends with
  korvane::show_node_listing();
  return 0;
}
