// DOS memory (int 21h functions 48h and 49h) as an arena with DOS's rules: blocks are counted
// in 16-byte paragraphs, each block costs one more paragraph for its memory control block, the
// first free block that fits is taken, and neighbouring free blocks are merged. The control
// blocks are kept apart from the blocks' bytes, so a write past the end of a block cannot destroy
// the chain (and a memory checker sees it). The arena is the memory left free when the program
// has loaded: TESMEM KiB, by default dos_memory_default_kib. Errors are the DOS error codes of
// dos_files.h.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"  // dos_error

namespace platform {

inline constexpr std::uint32_t dos_memory_default_kib = 480;

struct DosAllocation {
  bool ok = false;
  std::uint16_t segment = 0;  // AX on success
  std::uint16_t error = 0;    // AX on failure
  std::uint16_t largest = 0;  // BX on failure: largest block that could be allocated
};

// Sets the arena afresh from TESMEM (KiB, 1 to 640; an unset or unusable value gives the default);
// kib_override > 0 takes its place, for tests. The arena ends at segment A000h, the top of
// conventional memory.
void dos_memory_init(std::uint32_t kib_override = 0);

DosAllocation dos_allocate(std::uint16_t paragraphs);  // function 48h
std::uint16_t dos_free(std::uint16_t segment);         // function 49h: 0 or the error code

// The bytes of an allocated block (its size in paragraphs x 16), or null for a segment that
// names no block.
std::uint8_t* dos_block_memory(std::uint16_t segment);

}  // namespace platform
