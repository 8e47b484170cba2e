// The access list: the file asked for, the list, and the password the caller types.
#include "fuzz/support/fuzz_door.h"
#include "kit/files/access_check.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 3);
  fuzz_support::FuzzDoor door;
  door.board().write("ACCESS.LST", parts[1]);
  door.type_ahead(parts[2]);
  kit::session::set_pcboard_sys(&kit::session::PcboardSysState::current_security, 20);
  kit::files::check_access(parts[0], fuzz_support::FuzzDoor::dos_name("ACCESS.LST"));
  return 0;
}
