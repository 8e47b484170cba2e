#include "kit/files/dos_memory_blocks.h"

#include <cstdlib>
#include <cstring>

#include "kit/terminal/console.h"
#include "kit/terminal/text_file.h"
#include "platform/console/console_display.h"
#include "platform/dos_memory.h"
#include "util/bounded_string.h"
#include "util/text.h"

namespace kit::files {

void dos_getmem(DosBlock& block, std::uint16_t size) {
  auto paragraphs = static_cast<std::uint16_t>((std::uint32_t{size} + 15) / 16);
  platform::DosAllocation allocation = platform::dos_allocate(paragraphs);
  if (!allocation.ok) {
    // Not the fatal-error path: there may be no memory left for it.
    util::Text message("\r\ndos_getmem: Can't allocate ");
    message += util::number_text(size);
    message += " bytes.\r\nLargest available block is ";
    message += util::number_text(static_cast<std::int32_t>(std::uint32_t{allocation.largest} * 16));
    message += " bytes.";
    kit::terminal::text_write(kit::terminal::console_output(), message);
    // Still readable once the terminal is given back and the door's screen is gone.
    platform::console_parting_text(message.view().substr(2));
    platform::console_parting_text("\r\n");
    std::exit(99);
  }
  block.segment = allocation.segment;
  block.data = platform::dos_block_memory(allocation.segment);
  std::memset(block.data, 0, size);
}

void dos_freemem(DosBlock& block) {
  if (!block) return;
  platform::dos_free(block.segment);
  block = DosBlock{};
}

std::uint32_t dos_largest_block() {
  // DOS refuses a whole megabyte and tells what it could give instead.
  constexpr std::uint16_t all_paragraphs = 0xFFFF;
  return std::uint32_t{platform::dos_allocate(all_paragraphs).largest} * 16;
}

}  // namespace kit::files
