#include "platform/dos_memory.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t top_segment = 0xA000;
constexpr std::uint32_t max_kib = 640;

// One memory control block and the paragraphs after it.
struct Block {
  std::uint32_t mcb;         // segment of the control block; the data starts one paragraph on
  std::uint32_t paragraphs;  // size of the data
  std::unique_ptr<std::uint8_t[]> memory;  // null while the block is free
};

struct DosMemoryState {
  std::vector<Block> chain;
};

DosMemoryState& memory() {
  static DosMemoryState state;
  return state;
}

// DOS merges free neighbours as it walks the chain; doing it before every walk gives the same
// answers.
void merge_free_blocks() {
  auto& chain = memory().chain;
  for (std::size_t i = 0; i + 1 < chain.size();) {
    if (!chain[i].memory && !chain[i + 1].memory) {
      chain[i].paragraphs += 1 + chain[i + 1].paragraphs;
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
}

std::uint32_t configured_kib() {
  const char* setting = std::getenv("TESMEM");
  if (setting == nullptr) return dos_memory_default_kib;
  char* end = nullptr;
  const unsigned long kib = std::strtoul(setting, &end, 10);
  if (end == setting || *end != '\0' || kib == 0 || kib > max_kib) return dos_memory_default_kib;
  return static_cast<std::uint32_t>(kib);
}

}  // namespace

void dos_memory_init(std::uint32_t kib_override) {
  const std::uint32_t kib =
      kib_override > 0 && kib_override <= max_kib ? kib_override : configured_kib();
  const std::uint32_t paragraphs = kib * 64;
  auto& chain = memory().chain;
  chain.clear();
  chain.push_back(Block{top_segment - paragraphs, paragraphs - 1, nullptr});
}

DosAllocation dos_allocate(std::uint16_t paragraphs) {
  if (memory().chain.empty()) dos_memory_init();
  merge_free_blocks();
  auto& chain = memory().chain;
  DosAllocation result;
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    Block& block = chain[i];
    if (block.memory) continue;
    if (block.paragraphs >= paragraphs) {
      if (block.paragraphs > paragraphs) {
        // The rest becomes a free block behind a control block of its own.
        Block rest{block.mcb + 1 + paragraphs, block.paragraphs - paragraphs - 1, nullptr};
        block.paragraphs = paragraphs;
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(rest));
      }
      Block& taken = chain[i];
      // A block of no paragraphs still needs an address of its own.
      const std::size_t bytes = taken.paragraphs > 0 ? std::size_t{taken.paragraphs} * 16 : 1;
      taken.memory = std::make_unique<std::uint8_t[]>(bytes);
      result.ok = true;
      result.segment = static_cast<std::uint16_t>(taken.mcb + 1);
      return result;
    }
    if (block.paragraphs > largest) largest = block.paragraphs;
  }
  result.error = dos_error::insufficient_memory;
  result.largest = static_cast<std::uint16_t>(largest > 0xFFFF ? 0xFFFF : largest);
  return result;
}

std::uint16_t dos_free(std::uint16_t segment) {
  for (Block& block : memory().chain) {
    if (block.mcb + 1 == segment && block.memory) {
      block.memory.reset();
      return 0;
    }
  }
  return dos_error::invalid_block;
}

std::uint8_t* dos_block_memory(std::uint16_t segment) {
  for (Block& block : memory().chain) {
    if (block.mcb + 1 == segment) return block.memory.get();
  }
  return nullptr;
}

}  // namespace platform
