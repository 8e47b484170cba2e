// Large buffers taken from DOS memory, outside the program's own heap. Running out of DOS memory
// ends the program at once with a message on the local screen and exit code 99.
#pragma once

#include <cstdint>

namespace kit::files {

// A block named by its DOS segment (offset 0); segment 0 is null.
struct DosBlock {
  std::uint16_t segment = 0;
  std::uint8_t* data = nullptr;
  explicit operator bool() const { return segment != 0; }
};

// A new zero-filled block of size bytes (at most 65520) into block; ends the program when DOS
// has no block that large.
void dos_getmem(DosBlock& block, std::uint16_t size);
// Frees the block, if any, and makes the variable null.
void dos_freemem(DosBlock& block);
// Bytes in the largest block DOS could still give.
std::uint32_t dos_largest_block();

}  // namespace kit::files
