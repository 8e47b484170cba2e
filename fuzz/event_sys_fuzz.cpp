// The scheduled event's hand-over at the end of a call: EVENT.SYS, whatever it holds, moved to
// EVENT.BAT by the close-down of a session that ran into the event, whose time PCBOARD.DAT gives.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/door_environment.h"
#include "kit/session/door_exit.h"
#include "kit/session/pcboard_dat.h"
#include "kit/testing/seeding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  fuzz_support::FuzzDoor door;
  door.board().write("EVENT.SYS", parts[1]);
  kit::session::set_environment(&kit::session::DoorEnvironment::system_dir, "C:\\");
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::event_active, true);
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::event_time, parts[0]);
  door.set_time(10, 30, 0);
  kit::session::close_down_statistics();
  return 0;
}
