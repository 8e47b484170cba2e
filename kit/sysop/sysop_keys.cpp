#include "kit/sysop/sysop_keys.h"

#include <pthread.h>
#include <array>
#include <string>

#include "kit/display/caller_log.h"
#include "kit/display/display_files.h"
#include "kit/files/dos_memory_blocks.h"
#include "kit/files/fatal_error.h"
#include "kit/session/drop_files.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/sysop/input_file.h"
#include "kit/sysop/node_status.h"
#include "kit/sysop/status_line.h"
#include "kit/sysop/sysop_chat.h"
#include "kit/sysop/sysop_shell.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/printer.h"
#include "kit/terminal/text_file.h"
#include "platform/console/scan_codes.h"
#include "util/saved_text.h"

namespace kit::sysop {
namespace {

using kit::session::PcboardSysFields;

namespace scan = platform::scan;

void toggle(PcboardSysFields::Text flag) {
  kit::session::set_flag(flag, !kit::session::flag_on(kit::session::pcboard_sys().image, flag));
}

// The sysop flag PCBoard acts on after the door: a second press clears it again.
void toggle_sysop_next(char flag) {
  // One field holds the flag, so pressing Alt-X after Alt-N replaces the N with X rather than
  // keeping both.
  const bool set = kit::session::pcboard_sys().image.get(PcboardSysFields::sysop_next) == flag;
  kit::session::set_sysop_next(set ? ' ' : flag);
}

void toggle_printer_echo() {
  kit::terminal::set_printer_echo(!kit::terminal::printer().printer_echo);
  if (!kit::terminal::printer().printer_echo) return;
  // The printed copy carries no colour sequences.
  kit::session::set_graphics_mode(false);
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
  // Without the thread's attributes there is no lower bound to measure from, and the figure shows
  // as 0.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &lowest, &size);
  pthread_attr_destroy(&attributes);
  // The address of a local variable marks the current position. The stack grows down, so its
  // distance from the lowest address is what is left.
  char here = 0;
  auto left = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(&here) -
                                          reinterpret_cast<std::uintptr_t>(lowest));
  // Larger values are capped: with several megabytes free the line shows 65535.
  return left > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(left);
}

// Alt-B: free memory for the sysop. The program uses no code overlays, so their four figures
// are 0.
void show_memory_line() {
  const auto& heap = util::saved_texts();
  // After the bracket come the stack left and the unused part of the saved-text heap, in that
  // order.
  std::string line = "[A" + std::to_string(kit::files::dos_largest_block()) + "/B0/R0/T0/L0]" +
                     std::to_string(stack_left()) + "/" +
                     std::to_string(heap.heap_size - heap.heap_used);
  kit::terminal::text_write_line(kit::terminal::console_output(), line);
}

// Seconds: five minutes more for each press.
void add_time() {
  kit::session::adjust_time(300);
}

// Takes five minutes while at least five are left, otherwise one: with 4 minutes left a press
// takes 60 seconds.
void take_time() {
  kit::session::adjust_time(
      kit::session::pcboard_sys().image.get(PcboardSysFields::minutes_left) >= 5 ? -300 : -60);
}

// Actions that wrote over the screen while the caller may be typing: the line editor shows its
// prompt again.
void node_status_then_redraw() {
  show_node_status();
  kit::terminal::redraw_input();
}

void chat_then_redraw() {
  sysop_chat();
  kit::terminal::redraw_input();
}

struct KeyAction {
  std::uint8_t scan_code;
  void (*action)();
};

// Home, Page Up and Page Down have no entry because they only choose the layout drawn afterwards.
// Entries without a capture can be lambdas, which convert to the plain function pointer.
const std::array<KeyAction, 17> key_table = {{
    {scan::alt_i, toggle_input_file},
    {scan::alt_p, toggle_printer_echo},
    {scan::alt_f, toggle_debug_trace},
    {scan::alt_x, [] { toggle_sysop_next('X'); }},
    {scan::alt_b, show_memory_line},
    {scan::alt_n, [] { toggle_sysop_next('N'); }},
    {scan::alt_m, node_status_then_redraw},
    {scan::f2, lock_out_caller},
    {scan::f3, [] { toggle(PcboardSysFields::printer_flag); }},
    {scan::f4, [] { toggle(PcboardSysFields::page_bell_flag); }},
    {scan::f5, sysop_shell},
    {scan::f7, [] { toggle(PcboardSysFields::caller_alarm_flag); }},
    {scan::f8, sysop_disconnect},
    {scan::f9, [] { toggle(PcboardSysFields::display_flag); }},
    {scan::f10, chat_then_redraw},
    {scan::up, add_time},
    {scan::down, take_time},
}};

// Shift-F1 to Shift-F10: the sysop's stock answer, as if the caller had typed it and Enter.
void type_function_key(int number) {
  // A copy, so that Enter can be added without changing the configured text. Keys 1 to 10 use
  // entries 0 to 9; the range test in sysop_key keeps the number within that.
  util::BoundedString<128> text =
      kit::session::pcboard_dat().function_keys[static_cast<std::size_t>(number - 1)].view();
  text += '\r';
  kit::terminal::set_type_ahead(text.view());
}

// Any other key gives mode 0, so it also brings the caller layout back after help, areas or
// details.
int redraw_mode(std::uint8_t scan_code) {
  switch (scan_code) {
    case scan::home:
      return 1;
    case scan::page_up:
      return 2;
    case scan::page_down:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void sysop_key(std::uint8_t scan_code) {
  kit::files::count_input_error(0);
  // Relies on the ten Shift codes being consecutive: the code two above Shift-F1 is key 3.
  if (scan_code >= scan::shift_f1 && scan_code <= scan::shift_f10) {
    type_function_key(scan_code - scan::shift_f1 + 1);
  } else {
    for (const KeyAction& key : key_table) {
      if (key.scan_code != scan_code) continue;
      key.action();
      break;
    }
  }
  // Drawn after the action, so the rows already show a switch that was just changed. A code
  // without an action redraws them too.
  sysop_poll(redraw_mode(scan_code));
}

void lock_out_caller() {
  if (kit::session::pcboard_sys().local_caller) return;
  // The lock-out is a security level in the caller's USERS record, which another board's drop
  // file does not come with: the sysop locks the caller out on that board.
  if (!kit::session::drop_file_written_back()) {
    kit::terminal::text_write_line(kit::terminal::console_output());
    kit::terminal::text_write_line(kit::terminal::console_output(),
                                   "Lock-out not done: the board keeps this caller's record.");
    return;
  }
  kit::session::lock_out_user();
  kit::display::show_and_log("Automatic Lock-Out completed!", true);
  kit::terminal::end_session();
}

void read_sysop_key() {
  sysop_key(static_cast<std::uint8_t>(kit::terminal::local_read_key()));
}

// The message and the display file come before the end of the session, while there is still a
// caller to show them to.
void sysop_disconnect() {
  kit::display::show_and_log("Automatic Disconnect Completed!", false);
  kit::display::show_display_file("TESDUMP");
  kit::terminal::end_session();
}

void take_extended_key() {
  if (status_line().sysop_keys_enabled) {
    read_sysop_key();
  } else {
    // The scan code has to be read even when it is not wanted; left waiting, it would be taken for
    // an ordinary key at the next read.
    kit::terminal::local_read_key();
  }
}

}  // namespace kit::sysop
