// What every fuzz target stands on: a door session started afresh for each input, and the input
// cut into the files and keys it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/local_door.h"

namespace fuzz_support {

// A door session for one input (see LocalDoor): every kit module as at program start, on an
// empty board directory that is also the current directory and drive C:'s root, so the door
// finds its files without reading the directories above it. The board is the process's own and
// emptied for each input, which spares a directory made and removed per input. The caller
// leaves as soon as the door would wait for a key the input did not type, so no wait outlasts
// the input. The door writes only files the target names; a name an input holds is only ever
// read.
class FuzzDoor : public test_support::LocalDoor {
 public:
  FuzzDoor();

  // The DOS name of a file on the board.
  static std::string dos_name(std::string_view name);
};

// An input holds several files (and typed keys), one after the other with this line between
// them; the last part takes the rest and parts not there are empty.
inline constexpr std::string_view part_separator = "\n--8<--\n";
std::vector<std::string_view> input_parts(const std::uint8_t* data, std::size_t size,
                                          std::size_t count);

}  // namespace fuzz_support
