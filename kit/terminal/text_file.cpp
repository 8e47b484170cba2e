#include "kit/terminal/text_file.h"

#include <algorithm>
#include <cstring>

#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "platform/dos_files.h"

namespace kit::terminal {

namespace {

namespace files = kit::files;

constexpr std::uint8_t ctrl_z = 0x1A;

// The driver of files bound by assign_text_file: every call goes through the file layer, which
// reports its own failures, so the operations themselves always succeed.

std::uint16_t driver_read(TextFile& file) {
  std::int32_t n = files::file_read(file.handle, file.buffer, file.buffer_size);
  file.buffer_end = static_cast<std::uint16_t>(n < 0 ? 0 : n);
  file.buffer_position = 0;
  return 0;
}

std::uint16_t driver_write(TextFile& file) {
  // Nothing to write is not written: a DOS write of 0 bytes would cut the file short.
  if (file.buffer_position > 0) files::file_write(file.handle, file.buffer, file.buffer_position);
  file.buffer_position = 0;
  file.buffer_end = 0;
  return 0;
}

std::uint16_t driver_flush(TextFile&) {
  return 0;
}

std::uint16_t driver_close(TextFile& file) {
  files::file_close(file.handle);
  file.buffer_position = 0;
  file.buffer_end = 0;
  return 0;
}

// The DOS error of an open that gave no handle. A missing file is not reported by the file
// layer, so its code is still in the registers; anything else went through the report. A blank
// name made no call, and the registers still hold an earlier one: it counts as not found.
std::uint16_t failed_open_result() {
  const files::FileLayerState& layer = files::file_layer();
  if (layer.current_file_name.empty()) return platform::dos_error::file_not_found;
  if (layer.registers.carry && layer.registers.ax != 0xFFFF) return layer.registers.ax;
  if (layer.last_dos_error != 0) return layer.last_dos_error;
  return platform::dos_error::file_not_found;
}

std::uint16_t driver_open(TextFile& file, TextOpening opening) {
  file.close = driver_close;
  file.flush = driver_flush;
  std::string_view name(file.name.data(), strnlen(file.name.data(), file.name.size()));
  switch (opening) {
    case TextOpening::reset:
      // Writing to a device (NUL for no log) is harmless; reading one may never end.
      file.handle = files::file_open_disk(name, 0);
      file.read_or_write = driver_read;
      break;
    case TextOpening::rewrite:
      file.handle = files::file_create(name);
      file.read_or_write = driver_write;
      break;
    case TextOpening::append:
      if (files::dos_exists(name)) {
        file.handle = files::file_open(name, 2);
        if (file.handle != files::no_handle) files::file_seek_text_end(file.handle);
      } else {
        file.handle = files::file_create(name);
      }
      file.read_or_write = driver_write;
      break;
  }
  file.buffer_position = 0;
  file.buffer_end = 0;
  return file.handle == files::no_handle ? failed_open_result() : 0;
}

void check(std::uint16_t io_result) {
  if (io_result != 0) files::run_time_error(io_result);
}

void require_mode(const TextFile& file, TextMode mode) {
  if (file.mode == mode) return;
  if (file.mode == TextMode::closed) files::run_time_error(io_file_not_open);
  files::run_time_error(mode == TextMode::input ? io_not_open_for_input : io_not_open_for_output);
}

// Bytes into the buffer, handing it to the driver whenever it fills.
void put_bytes(TextFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t room = file.buffer_size - file.buffer_position;
    std::size_t take = std::min(room, bytes.size());
    std::memcpy(file.buffer + file.buffer_position, bytes.data(), take);
    file.buffer_position = static_cast<std::uint16_t>(file.buffer_position + take);
    bytes.remove_prefix(take);
    if (file.buffer_position == file.buffer_size) check(file.read_or_write(file));
  }
}

void flush(TextFile& file) {
  if (file.flush != nullptr) check(file.flush(file));
}

// The next byte without taking it; false at the end of the data.
bool peek_byte(TextFile& file, std::uint8_t& byte) {
  if (file.buffer_position >= file.buffer_end) check(file.read_or_write(file));
  if (file.buffer_position >= file.buffer_end) return false;
  byte = file.buffer[file.buffer_position];
  return true;
}

// The next byte of the text, which ends at a Ctrl-Z; false at its end.
bool next_text_byte(TextFile& file, std::uint8_t& byte) {
  if (!peek_byte(file, byte) || byte == ctrl_z) return false;
  ++file.buffer_position;
  return true;
}

std::uint16_t open_text(TextFile& file, TextOpening opening) {
  if (file.mode != TextMode::closed) text_close(file);
  if (file.open == nullptr) return io_file_not_assigned;
  file.mode = opening == TextOpening::reset ? TextMode::input : TextMode::output;
  file.buffer_position = 0;
  file.buffer_end = 0;
  std::uint16_t result = file.open(file, opening);
  if (result != 0) file.mode = TextMode::closed;
  return result;
}

}  // namespace

void assign_text_file(TextFile& file, std::string_view name) {
  files::FileName cut(name.substr(0, name.find('\0')));
  file.handle = files::no_handle;
  file.mode = TextMode::closed;
  file.buffer = file.own_buffer.data();
  file.buffer_size = TextFile::own_buffer_size;
  file.buffer_position = 0;
  file.buffer_end = 0;
  file.open = driver_open;
  file.read_or_write = nullptr;
  file.flush = nullptr;
  file.close = nullptr;
  file.name.fill('\0');
  std::memcpy(file.name.data(), cut.data(), cut.size());
  files::file_layer().current_file_name = cut;
}

void set_text_buffer(TextFile& file, std::uint8_t* buffer, std::uint16_t size) {
  file.buffer = buffer;
  file.buffer_size = size;
  file.buffer_position = 0;
  file.buffer_end = 0;
}

std::uint16_t text_reset(TextFile& file) {
  return open_text(file, TextOpening::reset);
}
std::uint16_t text_rewrite(TextFile& file) {
  return open_text(file, TextOpening::rewrite);
}
std::uint16_t text_append(TextFile& file) {
  return open_text(file, TextOpening::append);
}

void text_write(TextFile& file, std::string_view text) {
  require_mode(file, TextMode::output);
  put_bytes(file, text);
  flush(file);
}

void text_write_line(TextFile& file, std::string_view text) {
  require_mode(file, TextMode::output);
  put_bytes(file, text);
  put_bytes(file, "\r\n");
  flush(file);
}

char text_read_char(TextFile& file) {
  require_mode(file, TextMode::input);
  std::uint8_t byte = 0;
  return next_text_byte(file, byte) ? static_cast<char>(byte) : static_cast<char>(ctrl_z);
}

void text_read_line_into(TextFile& file, char* destination, std::size_t max_length,
                         std::size_t& length) {
  require_mode(file, TextMode::input);
  length = 0;
  std::uint8_t byte = 0;
  while (next_text_byte(file, byte)) {
    if (byte == '\n') break;
    if (byte == '\r') {
      if (peek_byte(file, byte) && byte == '\n') ++file.buffer_position;
      break;
    }
    if (length < max_length) destination[length++] = static_cast<char>(byte);
  }
}

bool text_eof(TextFile& file) {
  require_mode(file, TextMode::input);
  std::uint8_t byte = 0;
  return !peek_byte(file, byte) || byte == ctrl_z;
}

void text_close(TextFile& file) {
  if (file.mode == TextMode::closed) files::run_time_error(io_file_not_open);
  if (file.mode == TextMode::output) check(file.read_or_write(file));
  std::uint16_t result = file.close != nullptr ? file.close(file) : 0;
  file.mode = TextMode::closed;
  check(result);
}

}  // namespace kit::terminal
