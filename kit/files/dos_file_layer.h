// The file layer under every file the kit opens itself: DOS calls through one register block,
// opens in the deny-none sharing mode with retries for files another node holds, a one-line
// diagnostic and a pause after every failed call, and the names of the open handles for the
// messages of the fatal-error path. Failures are never fatal here: operations answer -1 or set
// short_write, and a caller that cannot go on decides what to do.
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

// DOS call registers; buffer stands for DS:DX where a call takes an address.
struct RegisterBlock {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  void* buffer = nullptr;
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
  std::array<FileName, last_named_handle - first_named_handle + 1> handle_names;
  std::int16_t file_retry_limit = 5;
  bool debug_switch = false;
  // Where diagnostics go: the local console, or the debug trace while it is open.
  kit::terminal::TextFile* diagnostic_output = nullptr;
  bool writing_diagnostic = false;  // a failure while writing one is not reported there again
  // The pause after each diagnostic; only tests shorten it.
  std::uint32_t error_pause_ms = 3000;
};

FileLayerState& file_layer();
// Starts the layer afresh (all state to its initial values).
void file_layer_init();

// Program start: RETRY_COUNT (0, missing or not a number gives 5).
void read_retry_count();
// Program start: diagnostics to the console; TESDEBUG exactly "ON" switches the trace on.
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
// Performs the DOS call in the register block, then report_file_error.
void file_call(FileOperation operation);
// Sleeps for that many milliseconds.
void pause_ms(std::uint32_t milliseconds);

}  // namespace kit::files
