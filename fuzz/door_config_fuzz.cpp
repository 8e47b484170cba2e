// The door's configuration file: line 1 picks the serial driver, lines 2 and 3 name the node
// files.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"
#include "korvane/node_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::FuzzDoor door;
  door.board().write("DOOR.CNF", std::span(data, size));
  kit::session::set_environment(&kit::session::DoorEnvironment::config_file_name, "DOOR.CNF");
  kit::session::set_parameter(1, "DOOR.CNF");
  // A caller on a modem, for whom line 1 chooses the driver.
  kit::session::set_pcboard_sys(&kit::session::PcboardSysState::local_caller, false);

  kit::session::read_config_line_1();
  korvane::read_door_config();
  return 0;
}
