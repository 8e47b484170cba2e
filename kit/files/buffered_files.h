// Fast line reading straight out of a text file's buffer, empty-file creation, and record files
// read sequentially through a DOS memory buffer of many records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/files/dos_file_layer.h"
#include "kit/files/dos_memory_blocks.h"
#include "kit/terminal/text_file.h"
#include "util/bounded_string.h"

namespace kit::files {

// Stores at most limit - 1 characters of the next line (CR dropped, LF ends it); the rest of a
// longer line, and whatever follows a Ctrl-Z on its line, is passed over. A line that ends at the
// end of the file or at a Ctrl-Z before any text is the one character Ctrl-Z.
std::size_t read_text_line_into(kit::terminal::TextFile& file, char* destination,
                                std::size_t capacity, std::uint16_t limit);
template <std::size_t N>
void read_text_line(kit::terminal::TextFile& file, util::BoundedString<N>& line,
                    std::uint16_t limit) {
  line.set_length(read_text_line_into(file, line.data(), N, limit));
}

// The file exists with length 0 afterwards (unless the file layer reported a failure).
void create_empty_file(std::string_view name);

inline constexpr std::uint16_t largest_record_buffer = 65024;

struct BufferedRecordFile {
  FileName name;
  FileHandle handle = no_handle;
  std::uint16_t capacity = 0;
  std::uint16_t record_size = 0;
  std::uint16_t buffer_size = 0;
  DosBlock buffer;
  std::uint16_t base = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 0;
};

struct BufferedFilesState {
  // The last buffered_open failed or the last buffered_read met the end of its file.
  bool buffered_end = false;
};
BufferedFilesState& buffered_files();
void buffered_files_init();

void buffered_open(BufferedRecordFile& file, std::string_view name, std::uint16_t capacity,
                   std::uint16_t record_size);
// Copies the next record into destination (record_size bytes) unless the file has ended.
void buffered_read(BufferedRecordFile& file, void* destination);
// Records handed out since the start of the file.
std::uint16_t buffered_position(const BufferedRecordFile& file);
void buffered_close(BufferedRecordFile& file);

}  // namespace kit::files
