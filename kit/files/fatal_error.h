// The one way out after an unrecoverable condition, and the operations built on it: the error
// log "$door.err", the whole-record reads and writes that turn a short transfer into a fatal
// error, the run-time error hook, the debug trace, the invalid-answer count and the warning
// that the caller's time is running out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/files/dos_file_layer.h"
#include "kit/terminal/text_file.h"

namespace kit::files {

// Site codes that tell the sysop which open failed.
inline constexpr std::uint16_t site_load_record = 9999;
inline constexpr std::uint16_t site_store_record = 9998;

// Run-time error numbers, as the run time reports them.
inline constexpr std::uint16_t runtime_division_by_zero = 200;
inline constexpr std::uint16_t runtime_heap_overflow = 203;
inline constexpr std::uint16_t runtime_invalid_float = 207;
inline constexpr std::uint16_t runtime_protection_fault = 216;
inline constexpr std::uint16_t runtime_unhandled_exception = 217;

struct FatalErrorState {
  std::int16_t input_error_count = 0;
  // The minutes-left value for which the disconnect warning was last considered.
  std::int16_t last_warned_minutes = 99;
  bool debug_trace_open = false;
  kit::terminal::TextFile trace_file;  // the debug trace, as debug_trace_file hands it out
  // Set once the fatal path has begun: a failure inside it must not start it again.
  bool fatal_path_running = false;
  // Given back when the heap runs out, so that the fatal path has memory to report it with.
  char* heap_reserve = nullptr;
  // A file written to take another's place, which the fatal path removes: none is left behind.
  std::string half_done_file;
};

// Read-only: the calls below are how other modules change it.
const FatalErrorState& fatal_errors();
// Everything sent through the output path is copied here while debug_trace_open.
kit::terminal::TextFile& debug_trace_file();
void fatal_error_init();

[[noreturn]] void fatal_error(std::string_view message);
// From now on until it is called again (with an empty name for none), the fatal path removes this
// file first.
void remove_on_fatal_exit(std::string_view name);
[[noreturn]] void error_exit(std::string_view text);
[[noreturn]] void open_failure(std::uint16_t site_code);

// Ends the program through the run-time error hook: "Runtime error: N PC=SSSS:OOOO", exit code
// 99. The address is the caller's unless one is given (a fault handler passes the fault's).
[[noreturn]] void run_time_error(std::uint16_t number, std::uintptr_t address = 0);

// access mode 0 read, 2 read/write
FileHandle open_or_fail(std::string_view name, std::uint8_t access_mode, std::uint16_t site_code);
void read_or_fail(FileHandle handle, void* buffer, std::uint16_t count);
void write_or_fail(FileHandle handle, const void* buffer, std::uint16_t count);

void load_record(std::string_view name, std::uint16_t record_number, void* buffer,
                 std::uint16_t record_size);
// Writes a record in place (or one after the last); a write that stops part-way puts back what it
// had written of an existing record, so that the record is the old one whole, and ends the program
// as write_or_fail does.
void store_record_at(FileHandle handle, std::uint16_t record_number, const void* buffer,
                     std::uint16_t record_size);
void store_record(std::string_view name, std::uint16_t record_number, const void* buffer,
                  std::uint16_t record_size);

// Points the $4$ slot at the file of the handle (or the file last named to the file layer).
void name_file_by_handle(FileHandle handle);

// Ctrl-Break harmless, run-time faults and heap exhaustion to the run-time error path.
void install_error_hooks();

// Counts one invalid answer; a limit below 1 resets the count.
void count_input_error(std::int16_t limit);
// Puts back a count saved earlier (a prompt inside another counts on its own).
void set_input_error_count(std::int16_t count);
void check_disconnect_warning();

void open_debug_trace();
void close_debug_trace();

}  // namespace kit::files
