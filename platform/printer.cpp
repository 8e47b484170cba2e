/*
 * Appends single characters to the host file that a port's environment variable names, reading the
 * variable afresh for each one.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// A port keeps its host file open between characters; a changed TESLPT<n> opens the new one.
struct HostPrinter {
  std::string name;
  int fd = -1;
};

std::array<HostPrinter, 256>& printers() {
  static std::array<HostPrinter, 256> ports;
  return ports;
}

void close_printer(HostPrinter& printer) {
  if (printer.fd >= 0) ::close(printer.fd);
  printer.fd = -1;
  printer.name.clear();
}

}  // namespace

std::uint8_t printer_print_char(std::uint8_t port, char c) {
  HostPrinter& printer = printers()[port];
  std::string variable = "TESLPT" + std::to_string(port + 1);
  const char* name = std::getenv(variable.c_str());
  // An unset or empty variable also closes the file the port had open.
  if (name == nullptr || *name == '\0') {
    close_printer(printer);
    return printer_time_out;
  }
  // A failed open leaves fd at -1, so the next character tries again.
  if (printer.fd < 0 || printer.name != name) {
    close_printer(printer);
    printer.fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    if (printer.fd < 0) return printer_time_out | printer_io_error;
    printer.name = name;
  }
  // A failed write keeps the descriptor, and the next character goes to the same one.
  if (::write(printer.fd, &c, 1) != 1) return printer_time_out | printer_io_error;
  return printer_selected | printer_not_busy;
}

void printer_close_all() {
  for (HostPrinter& printer : printers()) close_printer(printer);
}

}  // namespace platform
