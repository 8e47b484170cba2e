// The caller's line as TESCOM1 names it: a device path, fd:N or stdio, with its options. A line
// that opens is closed again at once, put back as it was found.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial/host_line.h"

namespace {

// A line may write to what it opens (the telnet offers, the character-set probe), so an input
// must never reach a descriptor the fuzzer itself holds: its symbolizer's pipes hung the run
// once an input named them. Names of descriptors that are open are passed over; a closed one
// still meets the parser's refusal.
bool names_a_descriptor_of_ours(const std::string& setting) {
  const std::string device = setting.substr(0, setting.find(','));
  if (device.rfind("fd:", 0) == 0) {
    const long number = std::strtol(device.c_str() + 3, nullptr, 10);
    return number >= 0 && number <= 65535 && ::fcntl(static_cast<int>(number), F_GETFD) != -1;
  }
  // A path may lead to the same pipes (/dev/fd/N, /proc/self/fd/N, /dev/stdout).
  struct stat info {};
  return ::stat(device.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The environment ends a setting at its first NUL, as the line will read it.
  const std::string setting(std::string(reinterpret_cast<const char*>(data), size).c_str());
  if (names_a_descriptor_of_ours(setting)) return 0;
  ::setenv("TESCOM1", setting.c_str(), 1);
  std::string error;
  auto line = platform::HostLine::open(1, error);
  if (line) line->terminal_window_size();
  return 0;
}
