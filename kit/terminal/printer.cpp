/*
 * Keeps the echo switch in one shared state and prints text a character at a time, clearing that
 * switch itself when the printer stops answering.
 */
#include "kit/terminal/printer.h"

#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "platform/printer.h"

namespace kit::terminal {

namespace {

PrinterState& state() {
  static PrinterState instance;
  return instance;
}

}  // namespace

const PrinterState& printer() {
  return state();
}

void printer_init() {
  state() = PrinterState{};
}

void set_printer_echo(bool on) {
  state().printer_echo = on;
}

void print_text(std::string_view text) {
  std::int16_t printer_number = session::pcboard_dat().printer_number;
  if (printer_number == 0) return;
  // Printer numbers count from 1, ports from 0: printer 1 is port 0.
  auto port = static_cast<std::uint8_t>(printer_number - 1);
  for (char c : text) {
    // Stopping at the first time-out spares a wait for each remaining character.
    if (platform::printer_print_char(port, c) & platform::printer_time_out) {
      session::set_flag(session::PcboardSysFields::printer_flag, false);
      state().printer_echo = false;
      return;
    }
  }
}

}  // namespace kit::terminal
