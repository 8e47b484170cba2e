#include "kit/files/dos_file_layer.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/host_log.h"
#include "util/counters.h"
#include "util/saved_text.h"
#include "util/text.h"

namespace kit::files {

namespace {

FileLayerState& state() {
  static FileLayerState instance;
  return instance;
}

// Trims the name as DOS will take it and makes it the current file name; false when nothing is
// left.
bool name_file(std::string_view name) {
  FileName trimmed(name);
  util::trim_right(trimmed);
  state().current_file_name = trimmed;
  return !trimmed.empty();
}

void record_handle_name(std::uint16_t handle) {
  auto h = static_cast<FileHandle>(handle);
  if (h >= first_named_handle && h <= last_named_handle)
    state().handle_names[h - first_named_handle] = state().current_file_name;
}

// Keeps a call's answer in the registers, where report_file_error, file_result and the callers
// that want the DOS error code find it.
void keep(const platform::DosResult& result) {
  state().registers.carry = result.carry;
  state().registers.ax = result.ax;
}

std::uint16_t dos_handle(FileHandle handle) {
  return static_cast<std::uint16_t>(handle);
}

FileName error_text(std::uint16_t code) {
  switch (code) {
    case platform::dos_error::file_not_found:
      return "FILE NOT FOUND";
    case platform::dos_error::path_not_found:
      return "DIR NOT FOUND";
    case platform::dos_error::access_denied:
      return "ACCESS DENIED";
    default:
      return util::word_text(code);
  }
}

// Diagnostics never stop the program: a destination that cannot take them is passed over. The
// debug trace is written through this layer, so a failed write of a diagnostic would report
// itself into the same file without end; that report is dropped.
void write_diagnostic(std::string_view line) {
  kit::terminal::TextFile* out = state().diagnostic_output;
  if (state().writing_diagnostic || out == nullptr || out->mode != kit::terminal::TextMode::output)
    return;
  state().writing_diagnostic = true;
  kit::terminal::text_write_line(*out, line);
  state().writing_diagnostic = false;
}

void move_pointer(FileHandle handle, std::uint32_t offset, std::uint8_t method,
                  FileOperation operation) {
  platform::DosResult result =
      platform::dos_seek(dos_handle(handle), method, static_cast<std::int32_t>(offset));
  keep(result);
  // As with DOS, a failed seek leaves DX holding the low word of the offset asked for.
  state().registers.dx = result.ok() ? result.dx : static_cast<std::uint16_t>(offset);
  report_file_error(operation);
}

void seek_to(FileHandle handle, std::uint32_t position) {
  move_pointer(handle, position, platform::seek_from::start, operation_lseek);
}

}  // namespace

const FileLayerState& file_layer() {
  return state();
}
void file_layer_init() {
  state() = FileLayerState{};
}

void set_current_file_name(std::string_view name) {
  state().current_file_name = name;
}

void name_current_file(FileHandle handle) {
  if (handle >= first_named_handle && handle <= last_named_handle)
    state().current_file_name = state().handle_names[handle - first_named_handle];
}

void set_diagnostic_output(kit::terminal::TextFile* output) {
  state().diagnostic_output = output;
}

void set_debug_switch(bool on) {
  state().debug_switch = on;
}

void set_error_pause_ms(std::uint32_t milliseconds) {
  state().error_pause_ms = milliseconds;
}

void set_file_retry_limit(std::int16_t limit) {
  state().file_retry_limit = limit;
}

void set_last_dos_error(std::uint16_t code) {
  state().last_dos_error = code;
}

void clear_short_write() {
  state().short_write = false;
}

void read_retry_count() {
  const char* value = std::getenv("RETRY_COUNT");
  std::int32_t count = value == nullptr ? 0 : util::text_number(value);
  state().file_retry_limit = count == 0 || count < -32768 || count > 32767
                                 ? std::int16_t{5}
                                 : static_cast<std::int16_t>(count);
}

void read_debug_switch() {
  const char* value = std::getenv("TESDEBUG");
  state().debug_switch = value != nullptr && std::string_view(value) == "ON";
  util::set_saved_text_warning(write_diagnostic);
}

void report_file_error(FileOperation operation) {
  RegisterBlock& r = state().registers;
  state().last_dos_error = r.ax;
  if (!r.carry) return;
  util::Text line(" DOS error [");
  line += error_text(r.ax);
  line += "] on file [";
  line += state().current_file_name;
  line += "] during [";
  line += operation_names[operation];
  line += "]";
  write_diagnostic(line);
  platform::host_log_failure(state().current_file_name.view(), platform::dos_last_failure());
  r.ax = 0xFFFF;
  pause_ms(state().error_pause_ms);
}

FileHandle file_open(std::string_view name, std::uint8_t access) {
  FileHandle result = no_handle;
  RegisterBlock& r = state().registers;
  for (std::int16_t attempt = 1; attempt <= state().file_retry_limit; ++attempt) {
    std::uint8_t mode = access;
    // Before version 3 DOS knows no sharing modes.
    if ((platform::dos_version().ax & 0xFF) >= 3) mode += platform::open_mode::deny_none;
    if (!name_file(name)) break;
    keep(platform::dos_open(state().current_file_name.view(), mode));
    if (!r.carry) {
      record_handle_name(r.ax);
      result = static_cast<FileHandle>(r.ax);
      break;
    }
    // A missing file is an answer, not a failure: callers test for optional files this way.
    std::uint16_t error = r.ax;
    if (error == platform::dos_error::file_not_found) break;
    report_file_error(operation_open);
    if (error == platform::dos_error::path_not_found) break;
  }
  return result;
}

FileHandle file_open_disk(std::string_view name, std::uint8_t access) {
  FileHandle handle = file_open(name, access);
  if (handle == no_handle || !platform::dos_is_device(static_cast<std::uint16_t>(handle)))
    return handle;
  file_close(handle);
  state().registers.carry = true;
  state().registers.ax = platform::dos_error::access_denied;
  report_file_error(operation_open);
  return no_handle;
}

FileHandle file_create(std::string_view name) {
  RegisterBlock& r = state().registers;
  if (!name_file(name)) return no_handle;
  keep(platform::dos_create(state().current_file_name.view(), 0));
  report_file_error(operation_create);
  if (!r.carry) record_handle_name(r.ax);
  return static_cast<FileHandle>(r.ax);
}

std::int32_t file_read(FileHandle handle, void* buffer, std::uint16_t count) {
  RegisterBlock& r = state().registers;
  for (std::int16_t attempt = 1; attempt <= state().file_retry_limit; ++attempt) {
    keep(platform::dos_read(dos_handle(handle), buffer, count));
    if (!r.carry) return r.ax;
    std::uint16_t error = r.ax;
    report_file_error(operation_read);
    // Access denied is what a region locked by another program answers; it may go away.
    if (error != platform::dos_error::access_denied) return -1;
  }
  return -1;
}

void file_write(FileHandle handle, const void* buffer, std::uint16_t count) {
  RegisterBlock& r = state().registers;
  keep(platform::dos_write(dos_handle(handle), buffer, count));
  report_file_error(operation_write);
  // The failure itself counts too: after one AX is 65535, which a write of 65535 bytes matches.
  state().short_write = r.carry || r.ax != count;
  state().short_write_unreported = !r.carry && r.ax != count;
}

void report_short_write() {
  if (!state().short_write_unreported) return;
  state().short_write_unreported = false;
  state().registers.carry = true;
  state().registers.ax = platform::dos_error::disk_full;
  report_file_error(operation_write);
}

void file_lseek(FileHandle handle, std::uint16_t offset_high, std::uint16_t offset_low,
                std::uint8_t method) {
  move_pointer(handle, std::uint32_t{offset_high} << 16 | offset_low, method, operation_lseek);
}

void file_rseek(FileHandle handle, std::uint16_t record_number, std::uint16_t record_size,
                std::uint8_t method) {
  move_pointer(handle, std::uint32_t{record_number} * record_size, method, operation_rseek);
}

std::uint32_t file_result() {
  return std::uint32_t{state().registers.dx} << 16 | state().registers.ax;
}

void file_close(FileHandle handle) {
  keep(platform::dos_close(dos_handle(handle)));
}

void file_remove(std::string_view name) {
  if (name_file(name)) keep(platform::dos_delete(state().current_file_name.view()));
}

bool dos_exists(std::string_view name) {
  if (!name_file(name)) return false;
  // Every kind of entry counts, directories and volume labels included.
  constexpr std::uint8_t any_entry = 0x3F;
  platform::DosFindData found;
  platform::DosResult result =
      platform::dos_find_first(state().current_file_name.view(), any_entry, found);
  keep(result);
  if (state().debug_switch) {
    util::Text line("dos_exists(");
    line += state().current_file_name;
    line += ")? -> ";
    line += result.ok() ? "TRUE" : "FALSE";
    write_diagnostic(line);
  }
  return result.ok();
}

void file_seek_text_end(FileHandle handle) {
  file_lseek(handle, 0, 0, platform::seek_from::end);
  std::uint32_t length = file_result();
  if (length == 0) return;
  // The first Ctrl-Z of the last 128-byte block, so that an end mark is written over.
  std::uint32_t position = (length - 1) & ~std::uint32_t{127};
  seek_to(handle, position);
  std::uint8_t block[128];
  std::int32_t n = file_read(handle, block, sizeof block);
  // A block that cannot be read is left alone: appending goes after it.
  if (n < 0) position = length;
  for (std::int32_t i = 0; i < n && block[i] != 0x1A; ++i) ++position;
  seek_to(handle, position);
}

void pause_ms(std::uint32_t milliseconds) {
  util::delay_ms(milliseconds);
}

}  // namespace kit::files
