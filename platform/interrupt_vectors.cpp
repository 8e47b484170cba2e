/*
 * Holds one process-wide table of 256 vectors, filled on first use with BIOS entries that have no
 * routine. A caller gets a far address for its routine from program_vector and installs it with
 * dos_set_vector. dos_get_vector returns a copy, which stays good for putting back after the entry
 * is replaced.
 */
#include "platform/interrupt_vectors.h"

#include <array>
#include <vector>

namespace platform {

namespace {

// Where the BIOS's handlers sit, one entry point per vector, and where the program's code is.
constexpr std::uint16_t bios_segment = 0xf000;
constexpr std::uint16_t bios_entry_base = 0xe000;
constexpr std::uint16_t program_segment = 0x1000;
constexpr std::uint16_t program_entry_step = 0x10;

struct VectorTable {
  std::array<InterruptVector, 256> vectors;
  std::vector<InterruptRoutine> program_routines;

  VectorTable() {
    for (std::size_t n = 0; n < vectors.size(); ++n) {
      vectors[n] = InterruptVector{bios_segment,
                                   static_cast<std::uint16_t>(bios_entry_base + 4 * n), nullptr};
    }
  }
};

VectorTable& table() {
  static VectorTable state;
  return state;
}

}  // namespace

InterruptVector dos_get_vector(std::uint8_t number) {
  return table().vectors[number];
}

void dos_set_vector(std::uint8_t number, const InterruptVector& vector) {
  table().vectors[number] = vector;
}

// A linear search finds a routine met before, so it keeps its address: the first gets 1000:0010,
// the second 1000:0020, and asking again adds nothing.
InterruptVector program_vector(InterruptRoutine routine) {
  std::vector<InterruptRoutine>& routines = table().program_routines;
  std::size_t index = 0;
  while (index < routines.size() && routines[index] != routine) ++index;
  if (index == routines.size()) routines.push_back(routine);
  return InterruptVector{program_segment,
                         static_cast<std::uint16_t>(program_entry_step * (index + 1)), routine};
}

}  // namespace platform
