// Text files: the record every text stream of the kit is, the operations used on it, and the
// driver that binds one to a DOS file through the file layer.
//
// A text file holds a buffer (128 bytes of its own unless another is given) and four driver
// operations. Writes gather bytes in the buffer and hand them to read_or_write when it fills;
// after every write the flush operation runs, which is how the console shows each write at once
// while a disk file keeps its bytes until the buffer fills or the file is closed. Reads take bytes
// from the buffer and ask read_or_write to refill it. A driver operation answers an I/O result,
// 0 for success.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/bounded_string.h"

namespace kit::terminal {

enum class TextMode : std::uint8_t { closed, input, output };

// What the open operation is asked to do; append ends in mode output.
enum class TextOpening : std::uint8_t { reset, rewrite, append };

struct TextFile;
using TextOperation = std::uint16_t (*)(TextFile&);
using TextOpenOperation = std::uint16_t (*)(TextFile&, TextOpening);

struct TextFile {
  static constexpr std::uint16_t own_buffer_size = 128;
  static constexpr std::size_t name_size = 80;

  TextFile() = default;
  // The buffer pointer may point into the record itself, so a text file stays where it is.
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  std::int16_t handle = -1;
  TextMode mode = TextMode::closed;
  std::uint16_t buffer_size = own_buffer_size;
  std::uint16_t buffer_position = 0;
  std::uint16_t buffer_end = 0;
  std::array<std::uint8_t, own_buffer_size> own_buffer{};
  std::uint8_t* buffer = own_buffer.data();
  TextOpenOperation open = nullptr;
  TextOperation read_or_write = nullptr;
  TextOperation flush = nullptr;
  TextOperation close = nullptr;
  // The file name followed by zero bytes.
  std::array<char, name_size> name{};
};

// I/O results beside the DOS error codes that the open operations pass on.
inline constexpr std::uint16_t io_file_not_assigned = 102;
inline constexpr std::uint16_t io_file_not_open = 103;
inline constexpr std::uint16_t io_not_open_for_input = 104;
inline constexpr std::uint16_t io_not_open_for_output = 105;

// Binds the file to a DOS file of that name (cut to 64 characters and at a zero byte), through the
// file layer; the name also becomes the file layer's current file name.
void assign_text_file(TextFile& file, std::string_view name);

// Gives the file another buffer (before it is opened); the caller keeps it alive while in use.
void set_text_buffer(TextFile& file, std::uint8_t* buffer, std::uint16_t size);

// Opening: reset reads, rewrite creates, append writes after the existing text. An open file is
// closed first. The result is the I/O result of the open, 0 when it succeeded; the caller decides
// what a failure means.
std::uint16_t text_reset(TextFile& file);
std::uint16_t text_rewrite(TextFile& file);
std::uint16_t text_append(TextFile& file);

// Writing and reading. A file that is not open for the direction asked, or a driver that fails,
// ends the program through the run-time error path with the I/O result as the error number.
void text_write(TextFile& file, std::string_view text);
void text_write_line(TextFile& file, std::string_view text = {});

// The next character; Ctrl-Z (26) at the end of the file, which it does not pass.
char text_read_char(TextFile& file);

// The next line: its characters up to CR LF, LF or CR (not stored), the first max_length kept and
// the rest of the line passed over. At the end of the file the line is empty.
void text_read_line_into(TextFile& file, char* destination, std::size_t max_length,
                         std::size_t& length);
template <std::size_t N>
void text_read_line(TextFile& file, util::BoundedString<N>& line) {
  std::size_t length = 0;
  text_read_line_into(file, line.data(), N, length);
  line.set_length(length);
}

// True at the physical end of the file or at a Ctrl-Z.
bool text_eof(TextFile& file);

// Writes what is still buffered and closes the file.
void text_close(TextFile& file);

}  // namespace kit::terminal
