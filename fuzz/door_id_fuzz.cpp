// DOORID.DAT: the door identifier to look up, then the file of identifier and name lines.
#include <cstdlib>

#include "fuzz/support/fuzz_door.h"
#include "nodefiles/door_id.h"
#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  test_support::TempDir dir;
  dir.write("DOORID.DAT", parts[1]);
  util::BoundedString<nodefiles::door_name_max> name;
  auto found = nodefiles::find_door_name(dir.file("DOORID.DAT"), parts[0], name);
  if (found != nodefiles::DoorIdLookup::found && !name.empty()) std::abort();
  return 0;
}
