// The UART's receive side: bytes from the line, the driver's register reads and writes and the
// FIFO's character time-out, in any order. A byte the line offers within receive_room() is never
// lost: the driver reads every one, in order, and data ready says whether one is waiting. On the
// way out, the line takes the bytes written to the holding register in order; while the output
// buffer is full the register holds one, which the next write replaces.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "platform/serial/uart.h"

namespace {

using platform::Uart;
namespace reg = platform::uart_register;

void require(bool condition) {
  if (!condition) std::abort();
}

// What the driver may expect to read, kept beside the chip.
struct Expected {
  std::deque<std::uint8_t> bytes;
  std::deque<std::uint8_t> output;
  std::optional<std::uint8_t> held;
  bool fifo = false;
  bool latch = false;
  std::size_t capacity() const { return fifo ? Uart::fifo_size : 1; }
};

void write_register(Uart& uart, Expected& expected, std::uint16_t offset, std::uint8_t value) {
  if (offset == reg::modem_control) value &= ~platform::mcr_bit::loop;  // the line stays on
  if (offset == reg::line_control) expected.latch = value & 0x80;
  if (offset == reg::interrupt_id) {
    const bool enable = value & 0x01;
    if ((!enable && expected.fifo) || (enable && (value & 0x02))) expected.bytes.clear();
    expected.fifo = enable;
  }
  if (offset == reg::data && !expected.latch) {
    if (expected.held || expected.output.size() == Uart::output_buffer_size) {
      expected.held = value;
    } else {
      expected.output.push_back(value);
    }
  }
  uart.write(offset, value);
}

void take_output(Uart& uart, Expected& expected, std::size_t most) {
  const std::vector<std::uint8_t> taken = uart.take_output(most);
  require(taken.size() == std::min(most, expected.output.size()));
  for (const std::uint8_t byte : taken) {
    require(byte == expected.output.front());
    expected.output.pop_front();
  }
  if (expected.held && expected.output.size() < Uart::output_buffer_size) {
    expected.output.push_back(*expected.held);
    expected.held.reset();
  }
}

void read_register(Uart& uart, Expected& expected, std::uint16_t offset) {
  const std::uint8_t value = uart.read(offset);
  if (offset == reg::line_status) {
    require(bool(value & platform::lsr_bit::data_ready) == !expected.bytes.empty());
  } else if (offset == reg::data && !expected.latch && !expected.bytes.empty()) {
    require(value == expected.bytes.front());
    expected.bytes.pop_front();
  }
}

void receive(Uart& uart, Expected& expected, std::uint8_t byte, std::uint8_t errors) {
  const bool room = uart.receive_room() > 0;
  uart.receive(byte, errors);
  if (room) {
    expected.bytes.push_back(byte);
  } else if (!expected.fifo) {
    expected.bytes.back() = byte;  // the one-byte buffer is overwritten; the FIFO keeps its bytes
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Uart uart;
  Expected expected;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0:
        receive(uart, expected, input.ConsumeIntegral<std::uint8_t>(),
                input.ConsumeIntegral<std::uint8_t>());
        break;
      case 1:
        read_register(uart, expected, input.ConsumeIntegralInRange<std::uint16_t>(0, 7));
        break;
      case 2:
        write_register(uart, expected, input.ConsumeIntegralInRange<std::uint16_t>(0, 7),
                       input.ConsumeIntegral<std::uint8_t>());
        break;
      case 3:
        if (uart.timeout_needed()) uart.character_timeout();
        break;
      default:
        take_output(uart, expected, input.ConsumeIntegral<std::uint16_t>());
        break;
    }
    require(expected.bytes.size() + uart.receive_room() == expected.capacity());
    require(uart.output_size() == expected.output.size());
    require(uart.identification_current());
  }
  return 0;
}
