#include "volpix/messages.h"

#include <cstdint>

#include "platform/dos_files.h"
#include "platform/host_log.h"

namespace volpix {

void write_out(std::string_view text) {
  platform::dos_write(platform::stdout_handle, text.data(),
                      static_cast<std::uint16_t>(text.size()));
}

int halt(std::string_view message, std::string_view file) {
  if (!file.empty()) platform::host_log_failure(file, platform::dos_last_failure());
  write_out("\n");
  write_out(message);
  write_out("\n");
  return 1;
}

}  // namespace volpix
