// The caller's line as TESCOM1 names it: a device path, fd:N or stdio, with its options. A line
// that opens is closed again at once, put back as it was found; nothing is written to it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial/host_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string setting(reinterpret_cast<const char*>(data), size);
  ::setenv("TESCOM1", setting.c_str(), 1);
  std::string error;
  auto line = platform::HostLine::open(1, error);
  if (line) line->terminal_window_size();
  return 0;
}
