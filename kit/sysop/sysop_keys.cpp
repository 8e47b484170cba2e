#include "kit/sysop/sysop_keys.h"

#include <pthread.h>
#include <array>
#include <string>

#include "kit/display/caller_log.h"
#include "kit/display/display_files.h"
#include "kit/files/dos_memory_blocks.h"
#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/text_file.h"
#include "util/saved_text.h"

namespace kit::sysop {
namespace {

using kit::session::PcboardSysRecord;

constexpr std::uint8_t scan_shift_f1 = 0x54;
constexpr std::uint8_t scan_shift_f10 = 0x5D;
constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;

void toggle(std::size_t offset) {
  auto& image = kit::session::pcboard_sys().image;
  image.set_flag(offset, !image.flag(offset));
}

// The sysop flag PCBoard acts on after the door: a second press clears it again.
void toggle_sysop_next(char flag) {
  auto& image = kit::session::pcboard_sys().image;
  image.set_sysop_next(image.sysop_next() == flag ? ' ' : flag);
}

void toggle_printer_echo() {
  auto& log = kit::display::caller_log();
  log.printer_echo = !log.printer_echo;
  if (!log.printer_echo) return;
  // The printed copy carries no colour sequences.
  auto& session = kit::session::pcboard_sys();
  session.graphics_mode = false;
  session.image.set_graphics_mode('N');
}

void toggle_debug_trace() {
  if (kit::files::fatal_errors().debug_trace_open)
    kit::files::close_debug_trace();
  else
    kit::files::open_debug_trace();
}

// Bytes of stack below the current position, as far as 16 bits show them.
std::uint32_t stack_left() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &lowest, &size);
  pthread_attr_destroy(&attributes);
  char here = 0;
  auto left = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(&here) -
                                          reinterpret_cast<std::uintptr_t>(lowest));
  return left > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(left);
}

// Alt-B: free memory for the sysop. The program uses no code overlays, so their four figures
// are 0.
void show_memory_line() {
  const auto& heap = util::saved_texts();
  std::string line = "[A" + std::to_string(kit::files::dos_largest_block()) + "/B0/R0/T0/L0]" +
                     std::to_string(stack_left()) + "/" +
                     std::to_string(heap.heap_size - heap.heap_used);
  kit::terminal::text_write_line(kit::terminal::console_output(), line);
}

void add_time() {
  kit::session::adjust_time(300);
}

void take_time() {
  kit::session::adjust_time(kit::session::pcboard_sys().image.minutes_left() >= 5 ? -300 : -60);
}

struct KeyAction {
  std::uint8_t scan_code;
  void (*action)();
};

// The sysop's keys. Chat (F10), the DOS shell (F5), input from a file (Alt-I), the lock-out (F2)
// and the node status (Alt-M) are not part of this console yet: their keys only redraw.
const std::array<KeyAction, 17> key_table = {{
    {0x19, toggle_printer_echo},                                     // Alt-P
    {0x21, toggle_debug_trace},                                      // Alt-F
    {0x2D, [] { toggle_sysop_next('X'); }},                          // Alt-X
    {0x30, show_memory_line},                                        // Alt-B
    {0x31, [] { toggle_sysop_next('N'); }},                          // Alt-N
    {0x3D, [] { toggle(PcboardSysRecord::printer_flag_at); }},       // F3
    {0x3E, [] { toggle(PcboardSysRecord::page_bell_flag_at); }},     // F4
    {0x41, [] { toggle(PcboardSysRecord::caller_alarm_flag_at); }},  // F7
    {0x42, sysop_disconnect},                                        // F8
    {0x43, [] { toggle(PcboardSysRecord::display_flag_at); }},       // F9
    {0x48, add_time},                                                // Up
    {0x50, take_time},                                               // Down
    {0x17, nullptr},                                                 // Alt-I
    {0x32, nullptr},                                                 // Alt-M
    {0x3C, nullptr},                                                 // F2
    {0x3F, nullptr},                                                 // F5
    {0x44, nullptr},                                                 // F10
}};

// Shift-F1 to Shift-F10: the sysop's stock answer, as if the caller had typed it and Enter.
void type_function_key(int number) {
  util::BoundedString<128> text =
      kit::session::pcboard_dat().function_keys[static_cast<std::size_t>(number - 1)].view();
  text += '\r';
  kit::terminal::output().type_ahead = text;
}

int redraw_mode(std::uint8_t scan_code) {
  switch (scan_code) {
    case scan_home:
      return 1;
    case scan_page_up:
      return 2;
    case scan_page_down:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void sysop_key(std::uint8_t scan_code) {
  kit::files::count_input_error(0);
  if (scan_code >= scan_shift_f1 && scan_code <= scan_shift_f10) {
    type_function_key(scan_code - scan_shift_f1 + 1);
  } else {
    for (const KeyAction& key : key_table) {
      if (key.scan_code != scan_code) continue;
      if (key.action != nullptr) key.action();
      break;
    }
  }
  sysop_poll(redraw_mode(scan_code));
}

void read_sysop_key() {
  sysop_key(static_cast<std::uint8_t>(kit::terminal::local_read_key()));
}

void sysop_disconnect() {
  kit::display::show_and_log("Automatic Disconnect Completed!", false);
  kit::display::show_display_file("TESDUMP");
  kit::terminal::key_input().session_ending = true;
}

void take_extended_key() {
  if (status_line().sysop_keys_enabled) {
    read_sysop_key();
  } else {
    kit::terminal::local_read_key();
  }
}

}  // namespace kit::sysop
