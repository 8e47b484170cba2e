// USERNET.DAT and VOLPIX.DAT as the node scan door lists them: every record of both files.
#include "fuzz/support/fuzz_door.h"
#include "korvane/node_listing.h"
#include "nodefiles/door_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  fuzz_support::FuzzDoor door;
  door.board().write("USERNET.DAT", parts[0]);
  door.board().write("VOLPIX.DAT", parts[1]);
  korvane::set_config_line(nodefiles::config_usernet_line,
                           fuzz_support::FuzzDoor::dos_name("USERNET.DAT"));
  korvane::set_config_line(nodefiles::config_volpix_line,
                           fuzz_support::FuzzDoor::dos_name("VOLPIX.DAT"));
  door.type_ahead("\r");  // the Enter the listing ends with
  korvane::show_node_listing();
  return 0;
}
