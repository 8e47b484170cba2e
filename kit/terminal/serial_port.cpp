#include "kit/terminal/serial_port.h"

#include <cstdlib>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "platform/cpu.h"
#include "util/text.h"

// The operations below serve "no port" (port number 0: a local caller, a board configured with
// comm port NONE, or an address or IRQ that cannot be found). The interrupt driver (UART and 8259
// programming, the service routine on the port's vector) and the BIOS serial service for ports
// 1-8 belong to the emulated UART of the platform layer, which this build does not have yet; so
// that no caller is ever served by a driver that is not there, port_open refuses a configured
// port, and with the port open every operation runs with port number 0.

namespace kit::terminal {

void ByteQueue::reset() {
  in_position = 1;
  out_position = 1;
  count = 0;
}

namespace {

std::uint16_t advance(std::uint16_t position) {
  return position == queue_size ? 1 : static_cast<std::uint16_t>(position + 1);
}

// COMBASE and COMIRQ are read as decimal numbers from their digits alone.
std::uint16_t environment_number(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : util::digits_word(value);
}

bool bios_driver() {
  return kit::session::door_environment().use_bios_port;
}

}  // namespace

bool ByteQueue::put(std::uint8_t byte) {
  if (full()) return false;
  platform::InterruptsDisabled guard;
  ++count;
  bytes[in_position - 1] = byte;
  in_position = advance(in_position);
  return true;
}

std::uint8_t ByteQueue::take() {
  platform::InterruptsDisabled guard;
  std::uint8_t byte = bytes[out_position - 1];
  out_position = advance(out_position);
  --count;
  return byte;
}

void locate_port() {
  SerialPortState& port = serial_port();
  if (port.port_number < 1 || port.port_number > 8) {
    port.port_number = 0;
    return;
  }
  std::uint16_t base = environment_number("COMBASE");
  if (base == 0) base = default_base_address[port.port_number - 1];
  std::uint16_t irq = environment_number("COMIRQ");
  if (irq == 0) irq = default_irq[port.port_number - 1];
  port.base_address = base;
  port.irq = irq;
  // Only the first 8259 is served: an IRQ above 7 has no vector here, so it means no port
  // rather than a vector outside the table.
  if (base == 0 || irq == 0 || irq > 7) {
    port.port_number = 0;
    return;
  }
  port.vector = static_cast<std::uint16_t>(8 + irq);
  port.mask_bit = static_cast<std::uint16_t>(1u << irq);
}

SerialPortState& serial_port() {
  static SerialPortState state;
  return state;
}

void serial_port_init() {
  serial_port() = SerialPortState{};
}

void port_open() {
  SerialPortState& port = serial_port();
  if (kit::session::pcboard_sys().local_caller) port.port_number = 0;
  port.paused = false;
  locate_port();
  port.receive_queue.reset();
  port.transmit_queue.reset();
  if (port.port_number != 0) {
    kit::files::fatal_error("No serial driver for COM" + util::number_text(port.port_number).str() +
                            " in this build");
  }
}

void port_close() {
  kit::session::door_environment().use_bios_port = true;
}

void send_to_port(std::string_view) {
  serial_port().stop_character = 19;
}

std::uint8_t receive_byte() {
  return bios_driver() ? session_over_byte : 0;
}

bool byte_waiting() {
  return false;
}

bool has_carrier() {
  return false;
}

void drain_output() {}

void wait_output_room() {}

void raise_dtr() {}

void drop_dtr() {}

}  // namespace kit::terminal
