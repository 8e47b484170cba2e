// The file layer under every file the kit opens itself: DOS calls whose answers stay in the
// registers of the last call, opens in the deny-none sharing mode with retries for files another
// node holds, a one-line diagnostic and a pause after every failed call, and the names of the open
// handles for the messages of the fatal-error path. Failures are never fatal here: operations
// answer -1 or set short_write, and a caller that cannot go on decides what to do.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/terminal/text_file.h"
#include "util/bounded_string.h"

namespace kit::files {

using FileHandle = std::int16_t;
inline constexpr FileHandle no_handle = -1;

using FileName = util::BoundedString<64>;

// The operations as the diagnostics name them.
enum FileOperation : std::uint8_t {
  operation_open = 0,
  operation_create = 1,
  operation_close = 2,
  operation_times = 3,
  operation_read = 4,
  operation_write = 5,
  operation_rseek = 6,
  operation_lseek = 7,
  operation_lock = 8,
  operation_unlock = 9,
};
inline constexpr std::array<std::string_view, 10> operation_names = {
    "OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};

// The registers as the last DOS call left them: carry set when it failed, AX its result or error
// code, DX the high word of a new file position.
struct RegisterBlock {
  std::uint16_t ax = 0;
  std::uint16_t dx = 0;
  bool carry = false;
};

// Handles whose names are kept.
inline constexpr FileHandle first_named_handle = 2;
inline constexpr FileHandle last_named_handle = 10;

struct FileLayerState {
  RegisterBlock registers;
  std::uint16_t last_dos_error = 0;
  FileName current_file_name;
  bool short_write = false;
  // The last file_write came back short with no error, as a full disk answers: nothing reported it.
  bool short_write_unreported = false;
  std::array<FileName, last_named_handle - first_named_handle + 1> handle_names;
  std::int16_t file_retry_limit = 5;
  bool debug_switch = false;
  // Where diagnostics go: the local console, or the debug trace while it is open.
  kit::terminal::TextFile* diagnostic_output = nullptr;
  bool writing_diagnostic = false;  // a failure while writing one is not reported there again
  // The pause after each diagnostic; only tests shorten it.
  std::uint32_t error_pause_ms = 3000;
};

// Other modules change it through the calls below.
const FileLayerState& file_layer();
// Starts the layer afresh (all state to its initial values).
void file_layer_init();

// The name the next diagnostic and the fatal error messages give.
void set_current_file_name(std::string_view name);
// The current file name becomes the one kept for the handle (kept for handles 2 to 10 only).
void name_current_file(FileHandle handle);
// Diagnostics go to output from here on.
void set_diagnostic_output(kit::terminal::TextFile* output);
void set_debug_switch(bool on);
// The pause after each diagnostic (tests shorten it) and the retries of an open another node
// holds (RETRY_COUNT sets it at program start).
void set_error_pause_ms(std::uint32_t milliseconds);
void set_file_retry_limit(std::int16_t limit);
// The error code file_open and the other calls leave behind, as if a call had ended with it.
void set_last_dos_error(std::uint16_t code);
// Forgets that the last write came back short; the next file_write sets it again.
void clear_short_write();

// Program start: RETRY_COUNT (0, missing or not a number gives 5).
void read_retry_count();
// Program start: TESDEBUG exactly "ON" switches the trace on.
void read_debug_switch();

// Access: 0 read, 1 write, 2 read and write.
FileHandle file_open(std::string_view name, std::uint8_t access);
// file_open of a file that is read to its end: a device may never end, so it is refused (closed
// again, reported as access denied, -1).
FileHandle file_open_disk(std::string_view name, std::uint8_t access);
// Creates or truncates.
FileHandle file_create(std::string_view name);
// Bytes read (0 at the end), or -1.
std::int32_t file_read(FileHandle handle, void* buffer, std::uint16_t count);
// Sets short_write when fewer bytes were written than asked for.
void file_write(FileHandle handle, const void* buffer, std::uint16_t count);
// Method 0 from the start, 1 from the current position, 2 from the end; file_result gives the
// new position.
void file_lseek(FileHandle handle, std::uint16_t offset_high, std::uint16_t offset_low,
                std::uint8_t method);
// Seeks to record_number × record_size.
void file_rseek(FileHandle handle, std::uint16_t record_number, std::uint16_t record_size,
                std::uint8_t method);
// DX:AX of the last DOS call.
std::uint32_t file_result();
void file_close(FileHandle handle);
void file_remove(std::string_view name);
// Whether any directory entry (directories included) matches the name; wildcards pass to DOS.
bool dos_exists(std::string_view name);
// Positions a file open for writing at its first Ctrl-Z in the last 128-byte block, or its end.
void file_seek_text_end(FileHandle handle);

// Reports the last call when it failed: the diagnostic line, AX := -1 and the pause.
void report_file_error(FileOperation operation);
// Reports a write that came back short with no error (short_write_unreported) as a failed one,
// with the full-disk error: the diagnostic line, AX := -1 and the pause. For a file whose lost
// bytes must not go unnoticed; other writers keep the silent short_write.
void report_short_write();
// Sleeps for that many milliseconds.
void pause_ms(std::uint32_t milliseconds);

}  // namespace kit::files
