#include "fuzz/support/fuzz_door.h"

#include "kit/terminal/key_input.h"

namespace fuzz_support {

FuzzDoor::FuzzDoor() {
  step_clock_while_sleeping([] { kit::terminal::end_session(); });
}

std::vector<std::string_view> input_parts(const std::uint8_t* data, std::size_t size,
                                          std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t end = rest.find(part_separator);
    if (end == std::string_view::npos) break;
    parts.push_back(rest.substr(0, end));
    rest.remove_prefix(end + part_separator.size());
  }
  parts.push_back(rest);
  parts.resize(count);
  return parts;
}

}  // namespace fuzz_support
