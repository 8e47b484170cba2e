#include "kit/files/file_copy.h"

#include "kit/display/caller_log.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/dos_memory_blocks.h"
#include "platform/dos_files.h"
#include "util/bounded_string.h"

namespace kit::files {
namespace {

constexpr std::int32_t largest_chunk = 32768;
// Left free for whatever the caller still needs to allocate.
constexpr std::int32_t memory_reserve = 2048;

// Gives the file the current date and time by writing its first byte back. Failures here do not
// matter, so they go past the file layer and its diagnostics.
void touch(std::string_view name) {
  platform::DosResult opened = platform::dos_open(name, platform::open_mode::read_write);
  if (!opened.ok()) return;
  const std::uint16_t handle = opened.ax;
  std::uint8_t first = 0;
  platform::DosResult read = platform::dos_read(handle, &first, 1);
  // An empty file has no byte to write back; writing one would change its contents.
  if (read.ok() && read.ax == 1) {
    platform::dos_seek(handle, platform::seek_from::start, 0);
    platform::dos_write(handle, &first, 1);
  }
  platform::dos_close(handle);
}

}  // namespace

bool copy_file(std::string_view source, std::string_view destination) {
  util::BoundedString<65> from = source;
  util::BoundedString<65> to = destination;
  FileHandle input = file_open_disk(from, 0);
  if (input == no_handle) return false;
  FileHandle output = file_create(to);
  if (output == no_handle) {
    file_close(input);
    return false;
  }

  std::int32_t chunk = largest_chunk;
  std::int32_t available = static_cast<std::int32_t>(dos_largest_block()) - memory_reserve;
  if (available < largest_chunk) chunk = available;
  if (available < 1) {
    kit::display::show_and_log("Can't allocate COPY_FILE buffer!", true);
    file_close(input);
    file_close(output);
    return false;
  }

  DosBlock buffer;
  dos_getmem(buffer, static_cast<std::uint16_t>(chunk));
  auto& layer = file_layer();
  std::int32_t got = 0;
  std::int32_t written = 0;
  bool read_failed = false;
  do {
    got = file_read(input, buffer.data, static_cast<std::uint16_t>(chunk));
    if (got < 0) {
      read_failed = true;
      break;
    }
    file_write(output, buffer.data, static_cast<std::uint16_t>(got));
    written = !layer.short_write ? got : layer.registers.ax == 0xFFFF ? -1 : layer.registers.ax;
  } while (written == chunk);
  dos_freemem(buffer);
  file_close(input);
  file_close(output);

  // A source that cannot be read to its end is no copy, even though every write succeeded; the
  // file layer has already named the failed read.
  if (read_failed) {
    file_remove(to);
    return false;
  }
  if (written == got) return true;
  file_remove(to);
  util::BoundedString<128> message = "Sorry, no disk space for ";
  message += to;
  kit::display::show_and_log(message, true);
  return false;
}

void move_file(std::string_view source, std::string_view destination) {
  util::BoundedString<65> from = source;
  util::BoundedString<65> to = destination;
  if (!platform::dos_rename(from, to).ok()) {
    if (copy_file(from, to)) file_remove(from);
    return;
  }
  touch(to);
}

}  // namespace kit::files
