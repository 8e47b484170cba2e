#include "platform/serial/bios_serial.h"

#include <array>
#include <optional>

#include "platform/idle.h"
#include "platform/port_io.h"
#include "platform/serial/uart.h"

namespace platform {

namespace {

constexpr std::uint8_t timed_out = 0x80;
constexpr auto wait_limit = std::chrono::seconds(1);

// The divisors of the speeds AL bits 7-5 choose: 110 to 9600 bit/s.
constexpr std::uint16_t divisors[] = {1047, 768, 384, 192, 96, 48, 24, 12};

std::array<std::uint16_t, 4>& port_addresses() {
  static std::array<std::uint16_t, 4> table{};
  return table;
}

BiosSerialResult status(std::uint16_t base) {
  return BiosSerialResult{port_in(base + uart_register::line_status),
                          port_in(base + uart_register::modem_status)};
}

// Waits for the bits of a status register, as the BIOS's time-out loop does; the UART's card
// wakes the wait when its status changes. The call holds the bus but for the wait itself.
bool wait_for(PortBusLock& bus, std::uint16_t address, std::uint8_t bits) {
  // The clock is read only once the register says wait.
  std::optional<IdleClock::time_point> deadline;
  while ((port_in(address) & bits) != bits) {
    const auto now = IdleClock::now();
    if (!deadline) {
      deadline = now + wait_limit;
    } else if (now >= *deadline) {
      return false;
    }
    bus.release();
    idle_until(*deadline);
    bus.reacquire();
  }
  return true;
}

BiosSerialResult send(PortBusLock& bus, std::uint16_t base, std::uint8_t byte) {
  port_out(base + uart_register::modem_control, mcr_bit::dtr | mcr_bit::rts);
  const bool ready = wait_for(bus, base + uart_register::modem_status,
                              msr_bit::data_set_ready | msr_bit::clear_to_send) &&
                     wait_for(bus, base + uart_register::line_status, lsr_bit::holding_empty);
  if (ready) port_out(base + uart_register::data, byte);
  const std::uint8_t line = port_in(base + uart_register::line_status);
  return BiosSerialResult{static_cast<std::uint8_t>(ready ? line : line | timed_out), byte};
}

BiosSerialResult receive(PortBusLock& bus, std::uint16_t base) {
  port_out(base + uart_register::modem_control, mcr_bit::dtr);
  const bool ready = wait_for(bus, base + uart_register::modem_status, msr_bit::data_set_ready) &&
                     wait_for(bus, base + uart_register::line_status, lsr_bit::data_ready);
  if (!ready) {
    return BiosSerialResult{
        static_cast<std::uint8_t>(port_in(base + uart_register::line_status) | timed_out), 0};
  }
  const std::uint8_t line = port_in(base + uart_register::line_status);
  return BiosSerialResult{static_cast<std::uint8_t>(line & lsr_bit::errors),
                          port_in(base + uart_register::data)};
}

BiosSerialResult initialise(std::uint16_t base, std::uint8_t parameters) {
  const std::uint16_t divisor = divisors[parameters >> 5];
  const std::uint8_t format = parameters & 0x1f;
  port_out(base + uart_register::line_control, 0x80);
  port_out(base + uart_register::data, static_cast<std::uint8_t>(divisor));
  port_out(base + uart_register::interrupt_enable, static_cast<std::uint8_t>(divisor >> 8));
  port_out(base + uart_register::line_control, format);
  port_out(base + uart_register::interrupt_enable, 0);
  return status(base);
}

}  // namespace

BiosSerialResult bios_serial(std::uint8_t function, std::uint16_t port, std::uint8_t al) {
  const std::uint16_t base = port < port_addresses().size() ? port_addresses()[port] : 0;
  // No UART at that port: every call times out, so that nothing reads as data or carrier.
  if (base == 0) return BiosSerialResult{timed_out, 0};
  PortBusLock bus;
  switch (function) {
    case 0:
      return initialise(base, al);
    case 1:
      return send(bus, base, al);
    case 2:
      return receive(bus, base);
    case 3:
      return status(base);
    default:
      return BiosSerialResult{0, al};
  }
}

void bios_serial_set_port_address(std::uint16_t port, std::uint16_t base_address) {
  if (port < port_addresses().size()) port_addresses()[port] = base_address;
}

}  // namespace platform
