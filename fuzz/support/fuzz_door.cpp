/*
 * Gives each fuzz input a session on one board directory, emptied and reused, and cuts the raw
 * input into views of its parts.
 */
#include "fuzz/support/fuzz_door.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "kit/terminal/key_input.h"

namespace fuzz_support {

namespace {

// Drive letters are read once, at the first DOS name: the board is mapped before that.
const test_support::TempBoard& empty_board() {
  static const test_support::TempBoard board;
  static const bool mapped = ::setenv("TESDRIVES", ("C=" + board.dir()).c_str(), 1) == 0;
  if (!mapped) std::abort();
  // Only the contents go: TESDRIVES still maps C: to the directory itself.
  for (const auto& entry : std::filesystem::directory_iterator(board.dir()))
    std::filesystem::remove_all(entry.path());
  return board;
}

}  // namespace

// empty_board() runs as a base argument, so drive C: is mapped before LocalDoor is built.
FuzzDoor::FuzzDoor() : LocalDoor(empty_board(), "C:\\", false) {
  step_clock_while_sleeping([] { kit::terminal::end_session(); });
}

std::string FuzzDoor::dos_name(std::string_view name) {
  return "C:\\" + std::string(name);
}

std::vector<std::string_view> input_parts(const std::uint8_t* data, std::size_t size,
                                          std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // With a count of 3 this cuts at most twice, so a third separator stays inside the last part.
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
