// DOS names on the host: a TESDRIVES setting, then names one a line, each mapped to its host path
// and spelt as DOS spells it. The names are only looked up, never opened.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_door.h"
#include "platform/dos_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  const std::string drives(parts[0].substr(0, parts[0].find('\0')));
  ::setenv("TESDRIVES", drives.c_str(), 1);
  platform::dos_path_init();
  std::string_view names = parts[1];
  while (!names.empty()) {
    const std::string_view name = names.substr(0, names.find('\n'));
    names.remove_prefix(std::min(names.size(), name.size() + 1));
    const platform::HostPath mapped = platform::map_dos_path(name);
    platform::normal_dos_name(name);
    std::string rest;
    if (!mapped.path.empty()) platform::drive_of_host_directory(mapped.path, &rest);
  }
  return 0;
}
