#include "platform/serial/bios_serial.h"

#include <array>

#include "platform/idle.h"
#include "platform/port_io.h"
#include "platform/serial/uart.h"

namespace platform {

namespace {

constexpr std::uint8_t timed_out = 0x80;
// How long the BIOS waits for the modem's lines and the UART before it answers time-out.
constexpr auto wait_limit = std::chrono::seconds(1);
// A line that is up (carrier present) and only slow to take what is sent (a caller who reads
// slower than the program writes, a full socket) is waited for until it has taken nothing for
// this long; only then is it taken for dead.
constexpr auto stall_limit = std::chrono::seconds(10);

// The divisors of the speeds AL bits 7-5 choose: 110 to 9600 bit/s.
constexpr std::uint16_t divisors[] = {1047, 768, 384, 192, 96, 48, 24, 12};

struct BiosPort {
  std::uint16_t base = 0;
  // A send timed out on a line that was up: until the line takes a byte again, sends do not wait.
  bool stalled = false;
};

std::array<BiosPort, 4>& ports() {
  static std::array<BiosPort, 4> table{};
  return table;
}

// The UART at a port's base address, with the bus held for a BIOS call.
class UartPorts {
 public:
  explicit UartPorts(std::uint16_t base) : base_(base) {}

  std::uint8_t in(std::uint16_t offset) const {
    return port_in(static_cast<std::uint16_t>(base_ + offset));
  }
  void out(std::uint16_t offset, std::uint8_t value) const {
    port_out(static_cast<std::uint16_t>(base_ + offset), value);
  }
  // Lets the bus go until the deadline or a change the card wakes the wait for.
  void wait_until(IdleClock::time_point deadline) {
    bus_.release();
    idle_until(deadline);
    bus_.reacquire();
  }

 private:
  PortBusLock bus_;
  const std::uint16_t base_;
};

BiosSerialResult status(const UartPorts& uart) {
  return BiosSerialResult{uart.in(uart_register::line_status),
                          uart.in(uart_register::modem_status)};
}

bool carrier(const UartPorts& uart) {
  return uart.in(uart_register::modem_status)&msr_bit::carrier;
}

// Waits for the bits of a status register, as the BIOS's time-out loop does, for as long as
// `limit` gives at each look; the UART's card wakes the wait when its status changes.
template <typename Limit>
[[gnu::noinline]] bool wait_longer(UartPorts& uart, std::uint16_t offset, std::uint8_t bits,
                                   Limit limit) {
  const auto start = IdleClock::now();
  auto now = start;
  for (;;) {
    const auto deadline = start + limit();
    if (now >= deadline) return false;
    uart.wait_until(deadline);
    if ((uart.in(offset)&bits) == bits) return true;
    now = IdleClock::now();
  }
}

// Nearly always the register says go at the first look, which costs a port access and no more.
template <typename Limit>
bool wait_for(UartPorts& uart, std::uint16_t offset, std::uint8_t bits, Limit limit) {
  return (uart.in(offset)&bits) == bits || wait_longer(uart, offset, bits, limit);
}

bool wait_for(UartPorts& uart, std::uint16_t offset, std::uint8_t bits) {
  return wait_for(uart, offset, bits, [] { return IdleClock::duration(wait_limit); });
}

BiosSerialResult send(UartPorts& uart, BiosPort& port, std::uint8_t byte) {
  uart.out(uart_register::modem_control, mcr_bit::dtr | mcr_bit::rts);
  // The modem's lines down is the BIOS's time-out; a line that is up is waited for while it moves.
  const auto limit = [&]() -> IdleClock::duration {
    if (!carrier(uart)) return wait_limit;
    return port.stalled ? IdleClock::duration::zero() : IdleClock::duration(stall_limit);
  };
  const bool ready = wait_for(uart, uart_register::modem_status,
                              msr_bit::data_set_ready | msr_bit::clear_to_send, limit) &&
                     wait_for(uart, uart_register::line_status, lsr_bit::holding_empty, limit);
  port.stalled = !ready && carrier(uart);
  if (ready) uart.out(uart_register::data, byte);
  const std::uint8_t line = uart.in(uart_register::line_status);
  return BiosSerialResult{static_cast<std::uint8_t>(ready ? line : line | timed_out), byte};
}

BiosSerialResult receive(UartPorts& uart) {
  uart.out(uart_register::modem_control, mcr_bit::dtr);
  const bool ready = wait_for(uart, uart_register::modem_status, msr_bit::data_set_ready) &&
                     wait_for(uart, uart_register::line_status, lsr_bit::data_ready);
  if (!ready) {
    return BiosSerialResult{
        static_cast<std::uint8_t>(uart.in(uart_register::line_status) | timed_out), 0};
  }
  const std::uint8_t line = uart.in(uart_register::line_status);
  return BiosSerialResult{static_cast<std::uint8_t>(line & lsr_bit::errors),
                          uart.in(uart_register::data)};
}

BiosSerialResult initialise(const UartPorts& uart, std::uint8_t parameters) {
  const std::uint16_t divisor = divisors[parameters >> 5];
  const std::uint8_t format = parameters & 0x1f;
  uart.out(uart_register::line_control, 0x80);
  uart.out(uart_register::data, static_cast<std::uint8_t>(divisor));
  uart.out(uart_register::interrupt_enable, static_cast<std::uint8_t>(divisor >> 8));
  uart.out(uart_register::line_control, format);
  uart.out(uart_register::interrupt_enable, 0);
  return status(uart);
}

}  // namespace

BiosSerialResult bios_serial(std::uint8_t function, std::uint16_t port, std::uint8_t al) {
  const std::uint16_t base = port < ports().size() ? ports()[port].base : 0;
  // No UART at that port: every call times out, so that nothing reads as data or carrier.
  if (base == 0) return BiosSerialResult{timed_out, 0};
  UartPorts uart(base);
  switch (function) {
    case 0:
      return initialise(uart, al);
    case 1:
      return send(uart, ports()[port], al);
    case 2:
      return receive(uart);
    case 3:
      return status(uart);
    default:
      return BiosSerialResult{0, al};
  }
}

void bios_serial_set_port_address(std::uint16_t port, std::uint16_t base_address) {
  if (port < ports().size()) ports()[port] = BiosPort{base_address};
}

}  // namespace platform
