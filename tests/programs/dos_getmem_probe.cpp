// Takes DOS memory blocks of the sizes given on the command line, one after the other, with the
// local console up, so that a test sees what running out of DOS memory shows the sysop.
#include <cstdlib>
#include <vector>

#include "kit/files/dos_memory_blocks.h"
#include "kit/terminal/console.h"
#include "kit/terminal/text_file.h"
#include "platform/dos_memory.h"

int main(int argc, char** argv) {
  kit::terminal::console_init();
  platform::dos_memory_init();
  std::vector<kit::files::DosBlock> blocks(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i)
    kit::files::dos_getmem(blocks[i], static_cast<std::uint16_t>(std::atoi(argv[i])));
  kit::terminal::text_write(kit::terminal::console_output(), "all taken");
  return 0;
}
