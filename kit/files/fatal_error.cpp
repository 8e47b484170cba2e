#include "kit/files/fatal_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/display/caller_log.h"
#include "kit/display/macros.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/time_limits.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "platform/console/console_display.h"
#include "platform/dos_files.h"
#include "platform/host_log.h"
#include "platform/runtime_faults.h"
#include "util/counters.h"
#include "util/saved_text.h"
#include "util/text.h"

extern "C" char __executable_start;  // the program's load address (GNU linkers define it)

namespace kit::files {
namespace {

constexpr int fatal_exit_code = 99;

FatalErrorState& state() {
  static FatalErrorState instance;
  return instance;
}

constexpr std::size_t heap_reserve_size = 64 * 1024;

void on_heap_exhausted() {
  delete[] state().heap_reserve;
  state().heap_reserve = nullptr;
  run_time_error(runtime_heap_overflow);
}

// _Exit runs no exit handlers, so the terminal has to be restored by hand first.
[[noreturn]] void end_at_once() {
  platform::console_emergency_restore();
  std::_Exit(fatal_exit_code);
}

// The cases need no break because run_time_error does not return. Memory and instruction faults
// share one error number.
void on_fault(platform::FaultKind kind, std::uintptr_t address) {
  switch (kind) {
    case platform::FaultKind::arithmetic_integer:
      run_time_error(runtime_division_by_zero, address);
    case platform::FaultKind::arithmetic_float:
      run_time_error(runtime_invalid_float, address);
    case platform::FaultKind::memory:
    case platform::FaultKind::instruction:
      break;
  }
  run_time_error(runtime_protection_fault, address);
}

// Without a screen the error log and standard error are all the sysop has to read.
void write_standard_error(std::string_view header, std::string_view message) {
  std::string lines(header);
  lines.append("\n ").append(message).append("\n");
  [[maybe_unused]] const auto written = ::write(2, lines.data(), lines.size());
}

// The host's side of the failure that the fatal message names: the file layer has told it
// already unless the file was simply not found.
void tell_host_failure(std::string_view name) {
  platform::host_log_failure(name, platform::dos_last_failure());
}

// A file whose contents are at fault, not the host: the sysop hears what is wrong with it.
void tell_file_fault(FileHandle handle, const std::string& reason) {
  const std::string_view name = file_layer().current_file_name.view();
  platform::host_log_failure(
      name,
      {std::string(name), platform::dos_host_path(static_cast<std::uint16_t>(handle)), 0, reason});
}

std::string records_held(std::uint32_t record_count, std::uint16_t record_size) {
  return "holds " + std::to_string(record_count) + " whole records of " +
         std::to_string(record_size) + " bytes";
}

// The report of a write that wrote fewer bytes than asked for: AX as the write left it.
[[noreturn]] void write_failure(FileHandle handle, std::uint16_t ax, std::uint16_t count) {
  name_file_by_handle(handle);
  tell_host_failure(file_layer().current_file_name.view());
  kit::display::set_param(&kit::display::MacroState::param_5w, ax);
  kit::display::set_param(&kit::display::MacroState::param_6w, count);
  error_exit("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

// Gives up after 150 rounds of 100 ms, the 15 seconds the prompt promises, so an unattended
// machine still gets to the exit.
void wait_for_local_key() {
  for (int round = 0; round < 150; ++round) {
    if (kit::terminal::local_key_pressed()) return;
    util::delay_ms(100);
  }
}

}  // namespace

const FatalErrorState& fatal_errors() {
  return state();
}
kit::terminal::TextFile& debug_trace_file() {
  return state().trace_file;
}

void fatal_error_init() {
  FatalErrorState& st = state();
  if (st.debug_trace_open) close_debug_trace();
  // The heap reserve and the mark of a running fatal path belong to the process: they outlast a
  // new start of the module.
  char* const reserve = st.heap_reserve;
  const bool running = st.fatal_path_running;
  // Made anew where it stands: the trace file's buffer pointer points into the record.
  std::destroy_at(&st);
  std::construct_at(&st);
  st.heap_reserve = reserve;
  st.fatal_path_running = running;
}

void fatal_error(std::string_view message) {
  if (state().fatal_path_running) end_at_once();
  state().fatal_path_running = true;
  // The session ends here: a line that never had a caller's carrier, or a port given up, is no
  // carrier lost.
  kit::terminal::mark_closing_down();

  util::Text text = message;
  kit::display::expand_macros(text);

  const auto& door = kit::session::door_environment();
  util::Text header = "@SYSDATE@ @SYSTIME@ ";
  // Before PCBOARD.DAT has been read there is no node to name.
  if (!kit::session::pcboard_dat().node_number.empty()) header += "($NODE$) ";
  header += "@USER@ in ";
  header += door.door_title;
  header += ' ';
  header += door.kit_version;
  kit::display::expand_macros(header);

  kit::terminal::TextFile error_log;
  kit::terminal::assign_text_file(error_log, "$door.err");
  if (kit::terminal::text_append(error_log) == 0) {
    kit::terminal::text_write_line(error_log, header);
    // Written in two pieces, so that a message of full length keeps its last character.
    kit::terminal::text_write(error_log, " ");
    kit::terminal::text_write_line(error_log, text);
    // What the host said about the files this run could not use, for a sysop who has no
    // system log to read.
    for (const std::string& told : platform::host_log_told())
      kit::terminal::text_write_line(error_log, " " + told);
    kit::terminal::text_close(error_log);
  }

  // An error before start-up opened the caller's line still reaches the caller, once the port
  // and its line are known.
  kit::terminal::port_open_if_closed();
  kit::terminal::new_line();
  kit::terminal::TextFile& console = kit::terminal::console_output();
  kit::terminal::text_write_line(console, header);
  kit::display::show_and_log(text, true);
  kit::terminal::text_write_line(console);
  if (!kit::session::pcboard_sys().local_caller)
    kit::terminal::send_line("Fatal Error!  Returning to system...");
  kit::terminal::port_close();
  close_debug_trace();

  kit::terminal::text_write(console, "(15 second delay) Press (Enter): \a\a");
  if (kit::terminal::sysop_screen())
    wait_for_local_key();
  else if (kit::terminal::standard_error_for_sysop())
    write_standard_error(header, text);
  std::fflush(nullptr);
  std::exit(fatal_exit_code);
}

void error_exit(std::string_view text) {
  util::Text message = "Error: ";
  // The cut falls on the template before its macros are expanded, so a slot counts as its few
  // marker characters and not as the text it becomes.
  message += text.substr(0, 128);
  kit::terminal::text_write_line(kit::terminal::console_output(), "\a\a");
  fatal_error(message);
}

void open_failure(std::uint16_t site_code) {
  tell_host_failure(file_layer().current_file_name.view());
  kit::display::set_param(&kit::display::MacroState::param_3, file_layer().current_file_name);
  kit::display::set_param(&kit::display::MacroState::param_5w, site_code);
  error_exit("[$5W$] Can't open: $3$");
}

void run_time_error(std::uint16_t number, std::uintptr_t address) {
  if (address == 0) address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Numbers below 100 are the DOS errors of a text file's call, on the file last named.
  if (number < 100) tell_host_failure(file_layer().current_file_name.view());
  // Addresses are shown relative to the program's load address, so that they stay the same from
  // run to run and can be looked up in the program's map.
  const auto relative =
      static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(&__executable_start));
  util::BoundedString<128> text = "Runtime error: ";
  text += std::to_string(number);
  text += " PC=";
  text += util::hex_text(static_cast<std::int32_t>(relative >> 16));
  text += ':';
  text += util::hex_text(static_cast<std::int32_t>(relative & 0xFFFF));
  fatal_error(text);
}

// A missing file is fatal here as well, although file_open itself reports nothing for one.
FileHandle open_or_fail(std::string_view name, std::uint8_t access_mode, std::uint16_t site_code) {
  FileHandle handle = file_open(name, access_mode);
  if (handle == no_handle) open_failure(site_code);
  return handle;
}

void name_file_by_handle(FileHandle handle) {
  name_current_file(handle);
  kit::display::set_param(&kit::display::MacroState::param_4, file_layer().current_file_name);
}

void write_or_fail(FileHandle handle, const void* buffer, std::uint16_t count) {
  file_write(handle, buffer, count);
  if (file_layer().short_write) write_failure(handle, file_layer().registers.ax, count);
}

void read_or_fail(FileHandle handle, void* buffer, std::uint16_t count) {
  kit::display::set_param(&kit::display::MacroState::param_7l,
                          static_cast<std::int32_t>(file_result()));
  std::int32_t got = file_read(handle, buffer, count);
  if (got == count) return;
  name_file_by_handle(handle);
  // A read that ends early is no failure to the host: the file is shorter than it should be.
  if (got < 0)
    tell_host_failure(file_layer().current_file_name.view());
  else
    tell_file_fault(handle, "the file ends " + std::to_string(got) + " bytes into a read of " +
                                std::to_string(count));
  kit::display::set_param(&kit::display::MacroState::param_5w, count);
  kit::display::set_param(&kit::display::MacroState::param_6w,
                          got < 0 ? 65535 : static_cast<std::uint16_t>(got));
  error_exit("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

void load_record(std::string_view name, std::uint16_t record_number, void* buffer,
                 std::uint16_t record_size) {
  FileHandle handle = open_or_fail(name, 0, site_load_record);
  file_lseek(handle, 0, 0, platform::seek_from::end);
  auto record_count = static_cast<std::uint16_t>(file_result() / record_size);
  if (record_number > record_count) {
    name_file_by_handle(handle);
    tell_file_fault(handle, records_held(record_count, record_size));
    kit::display::set_param(&kit::display::MacroState::param_5w, record_number);
    kit::display::set_param(&kit::display::MacroState::param_6w, record_count);
    error_exit("ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
  }
  file_rseek(handle, record_number, record_size, platform::seek_from::start);
  read_or_fail(handle, buffer, record_size);
  file_close(handle);
}

void store_record_at(FileHandle handle, std::uint16_t record_number, const void* buffer,
                     std::uint16_t record_size) {
  file_lseek(handle, 0, 0, platform::seek_from::end);
  std::uint32_t record_count = file_result() / record_size;
  if (record_number > record_count) {
    name_file_by_handle(handle);
    tell_file_fault(handle, records_held(record_count, record_size));
    kit::display::set_param(&kit::display::MacroState::param_5w, record_number);
    kit::display::set_param(&kit::display::MacroState::param_6w,
                            static_cast<std::uint16_t>(record_count));
    error_exit("ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
  }
  // A write that stops part-way (a full disk that needed a new block for the record's second
  // half) would leave the record half new, half old; the part written is put back as it was.
  std::vector<std::uint8_t> old_record(record_size);
  bool kept = record_number < record_count;
  if (kept) {
    file_rseek(handle, record_number, record_size, platform::seek_from::start);
    kept = file_read(handle, old_record.data(), record_size) == record_size;
  }
  file_rseek(handle, record_number, record_size, platform::seek_from::start);
  file_write(handle, buffer, record_size);
  if (!file_layer().short_write) return;
  const std::uint16_t written = file_layer().registers.ax;
  if (kept && written > 0 && written < record_size) {
    file_rseek(handle, record_number, record_size, platform::seek_from::start);
    file_write(handle, old_record.data(), written);
  }
  write_failure(handle, written, record_size);
}

void store_record(std::string_view name, std::uint16_t record_number, const void* buffer,
                  std::uint16_t record_size) {
  FileHandle handle = open_or_fail(name, 2, site_store_record);
  store_record_at(handle, record_number, buffer, record_size);
  file_close(handle);
}

void install_error_hooks() {
  platform::install_runtime_faults(on_fault, fatal_exit_code);
  if (state().heap_reserve == nullptr) state().heap_reserve = new char[heap_reserve_size];
  std::set_new_handler(on_heap_exhausted);
  std::set_terminate([] { run_time_error(runtime_unhandled_exception); });
  util::set_heap_overflow_hook([] { run_time_error(runtime_heap_overflow); });
}

void count_input_error(std::int16_t limit) {
  if (limit < 1) {
    state().input_error_count = 0;
    return;
  }
  ++state().input_error_count;
  if (state().input_error_count < limit) return;
  kit::terminal::new_line();
  kit::display::show_and_log("Excessive Input Errors!", true);
  kit::terminal::end_session();
}

void set_input_error_count(std::int16_t count) {
  state().input_error_count = count;
}

void check_disconnect_warning() {
  std::int16_t minutes = kit::session::time_left();
  if (minutes == state().last_warned_minutes || kit::session::door_environment().run_mode != '-')
    return;
  state().last_warned_minutes = minutes;
  if (minutes >= 5) return;
  kit::terminal::erase_line(0);
  kit::display::set_param(&kit::display::MacroState::param_5w,
                          minutes < 0 ? 0 : static_cast<std::uint16_t>(minutes));
  kit::terminal::show_text("$RED$Warning: Automatic disconnect in ($5W$) minute");
  kit::terminal::send_line(minutes == 1 ? "! " : "s! ");
  kit::terminal::beep();
  kit::terminal::redraw_input();
}

void open_debug_trace() {
  kit::terminal::assign_text_file(state().trace_file,
                                  kit::session::resource_files().capture_file_name);
  bool opened = kit::terminal::text_append(state().trace_file) == 0;
  state().debug_trace_open = opened;
  // A trace that did not open cannot take diagnostics: writing to it would end the program.
  if (opened) {
    set_diagnostic_output(&state().trace_file);
    set_debug_switch(true);
  } else {
    set_debug_switch(false);
  }
}

void close_debug_trace() {
  if (!state().debug_trace_open) return;
  kit::terminal::text_close(state().trace_file);
  state().debug_trace_open = false;
  set_diagnostic_output(&kit::terminal::console_output());
  set_debug_switch(false);
}

}  // namespace kit::files
