#include "kit/files/buffered_files.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_files.h"

namespace kit::files {

namespace {

BufferedFilesState state;

constexpr char ctrl_z = 0x1A;

}  // namespace

BufferedFilesState& buffered_files() {
  return state;
}
void buffered_files_init() {
  state = BufferedFilesState{};
}

std::size_t read_text_line_into(kit::terminal::TextFile& file, char* destination,
                                std::size_t capacity, std::uint16_t limit) {
  std::size_t stored = 0;
  std::uint16_t room = limit;
  // A line is everything up to its line feed: what lies past the limit or after a Ctrl-Z is
  // passed over, so that every later line keeps its number.
  bool text_ended = false;
  bool line_full = false;
  while (true) {
    if (file.buffer_position >= file.buffer_end) {
      // Straight from DOS: a read error ends the data like the end of the file.
      platform::DosResult read = platform::dos_read(static_cast<std::uint16_t>(file.handle),
                                                    file.buffer, file.buffer_size);
      file.buffer_end = read.ok() ? read.ax : 0;
      file.buffer_position = 0;
      if (file.buffer_end == 0) {
        text_ended = true;
        break;
      }
    }
    char c = static_cast<char>(file.buffer[file.buffer_position++]);
    if (c == '\n') break;
    if (c == ctrl_z) text_ended = true;
    if (text_ended || line_full || c == '\r') continue;
    if (--room == 0) {
      line_full = true;
      continue;
    }
    if (stored < capacity) destination[stored++] = c;
  }
  // A line that ends before any text of it (at the end of the file or at a Ctrl-Z) is the one
  // character Ctrl-Z.
  if (text_ended && stored == 0 && capacity > 0) destination[stored++] = ctrl_z;
  return stored;
}

void create_empty_file(std::string_view name) {
  file_close(file_create(name));
}

void buffered_open(BufferedRecordFile& file, std::string_view name, std::uint16_t capacity,
                   std::uint16_t record_size) {
  file.name = name;
  file.handle = file_open_disk(file.name, 2);
  file.record_size = record_size;
  file.capacity =
      record_size == 0 ? 0 : std::min<std::uint16_t>(capacity, largest_record_buffer / record_size);
  file.buffer_size = static_cast<std::uint16_t>(file.capacity * record_size);
  file.base = 0;
  file.index = 0;
  file.count = 0;
  state.buffered_end = file.handle == no_handle;
  file.buffer = DosBlock{};
  if (file.handle != no_handle) dos_getmem(file.buffer, file.buffer_size);
}

void buffered_read(BufferedRecordFile& file, void* destination) {
  if (file.index >= file.count) {
    file.base = static_cast<std::uint16_t>(file.base + file.count);
    file.index = 0;
    std::int32_t n = file.buffer ? file_read(file.handle, file.buffer.data, file.buffer_size) : 0;
    file.count =
        n > 0 && file.record_size > 0 ? static_cast<std::uint16_t>(n / file.record_size) : 0;
  }
  state.buffered_end = file.count == 0;
  if (state.buffered_end) return;
  std::memcpy(destination, file.buffer.data + std::size_t{file.index} * file.record_size,
              file.record_size);
  ++file.index;
}

std::uint16_t buffered_position(const BufferedRecordFile& file) {
  return static_cast<std::uint16_t>(file.base + file.index);
}

void buffered_close(BufferedRecordFile& file) {
  if (!file.buffer) return;
  if (file.handle != no_handle) file_close(file.handle);
  dos_freemem(file.buffer);
}

}  // namespace kit::files
