#include "platform/serial/uart.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace platform {
namespace {

using namespace uart_register;

void fill(Uart& uart, int count) {
  for (int i = 0; i < count; ++i) uart.receive(static_cast<std::uint8_t>('a' + i));
}

struct IdCase {
  std::string name;
  std::function<void(Uart&)> setup;
  std::uint8_t id;
};

TEST(UartTest, InterruptIdentificationShowsTheHighestPriorityPending) {
  const IdCase cases[] = {
      {"nothing pending", [](Uart&) {}, 0x01},
      {"holding register empty", [](Uart& u) { u.write(interrupt_enable, 0x02); }, 0x02},
      {"modem status change",
       [](Uart& u) {
         u.write(interrupt_enable, 0x08);
         u.set_modem_inputs(msr_bit::carrier);
       },
       0x00},
      {"received data before transmit",
       [](Uart& u) {
         u.write(interrupt_enable, 0x0b);
         u.set_modem_inputs(msr_bit::carrier);
         u.receive('x');
       },
       0x04},
      {"line status before received data",
       [](Uart& u) {
         u.write(interrupt_enable, 0x07);
         fill(u, 2);  // the one-byte receiver overruns
       },
       0x06},
      {"disabled sources stay silent",
       [](Uart& u) {
         u.write(interrupt_enable, 0x00);
         fill(u, 2);
       },
       0x01},
      {"FIFO bits with FIFOs on", [](Uart& u) { u.write(interrupt_id, 0xc1); }, 0xc1},
      {"character time-out",
       [](Uart& u) {
         u.write(interrupt_id, 0xc1);
         u.write(interrupt_enable, 0x03);
         fill(u, 3);
         u.character_timeout();
       },
       0xcc},
  };
  for (const IdCase& c : cases) {
    Uart uart;
    c.setup(uart);
    EXPECT_EQ(uart.read(interrupt_id), c.id) << c.name;
  }
}

TEST(UartTest, HoldingEmptyIsAcknowledgedByReadingItOrWritingTheRegister) {
  Uart uart;
  uart.write(interrupt_enable, 0x03);
  EXPECT_EQ(uart.read(interrupt_id), 0x02);
  EXPECT_EQ(uart.read(interrupt_id), 0x01);  // shown once: the read acknowledged it
  // A byte written goes on into the output buffer, and the register is empty again at once.
  uart.write(data, 'A');
  EXPECT_EQ(uart.read(interrupt_id), 0x02);
  // Received data is shown first and leaves the transmit interrupt pending.
  uart.write(data, 'B');
  uart.receive('r');
  EXPECT_EQ(uart.read(interrupt_id), 0x04);
  EXPECT_EQ(uart.read(interrupt_id), 0x04);
  EXPECT_EQ(uart.read(data), 'r');
  EXPECT_EQ(uart.read(interrupt_id), 0x02);
  EXPECT_EQ(uart.take_output(10), (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST(UartTest, FullOutputBufferHoldsTheRegisterUntilTheLineTakesBytes) {
  Uart uart;
  uart.write(interrupt_enable, 0x02);
  for (std::size_t i = 0; i < Uart::output_buffer_size; ++i) uart.write(data, 'x');
  EXPECT_EQ(uart.read(line_status) & 0x60, 0x20);  // room was left for the last one
  uart.write(data, 'y');
  EXPECT_EQ(uart.read(line_status) & 0x60, 0x00);
  EXPECT_EQ(uart.read(interrupt_id), 0x01);
  EXPECT_EQ(uart.take_output(1).size(), 1u);
  // The held byte moved on: the register is empty and says so by interrupt.
  EXPECT_EQ(uart.read(line_status) & 0x60, 0x20);
  EXPECT_EQ(uart.read(interrupt_id), 0x02);
  const auto rest = uart.take_output(Uart::output_buffer_size);
  EXPECT_EQ(rest.back(), 'y');
  EXPECT_EQ(uart.read(line_status) & 0x60, 0x60);
}

TEST(UartTest, FifoTriggerLevelsAndCharacterTimeOut) {
  const struct {
    std::uint8_t control;
    int level;
  } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xc1, 14}};
  for (const auto& c : cases) {
    Uart uart;
    uart.write(interrupt_id, c.control);
    uart.write(interrupt_enable, 0x01);
    fill(uart, c.level - 1);
    EXPECT_EQ(uart.read(interrupt_id) & 0x0f, 0x01) << c.level;
    fill(uart, 1);
    EXPECT_EQ(uart.read(interrupt_id) & 0x0f, 0x04) << c.level;
  }
  Uart uart;
  uart.write(interrupt_id, 0xc1);
  uart.write(interrupt_enable, 0x01);
  fill(uart, 14);
  EXPECT_EQ(uart.read(data), 'a');  // 13 left: below the trigger, quiet until the time-out
  EXPECT_EQ(uart.read(interrupt_id), 0xc1);
  EXPECT_TRUE(uart.timeout_needed());
  uart.character_timeout();
  EXPECT_EQ(uart.read(interrupt_id), 0xcc);
  EXPECT_EQ(uart.read(data), 'b');  // a byte taken restarts the timer
  EXPECT_EQ(uart.read(interrupt_id), 0xc1);
  EXPECT_EQ(uart.receive_room(), 4u);
}

TEST(UartTest, LineStatusErrorsAndOverrun) {
  Uart fifo;
  fifo.write(interrupt_id, 0xc1);
  fill(fifo, 16);
  EXPECT_EQ(fifo.receive_room(), 0u);
  fifo.receive('!');
  EXPECT_EQ(fifo.read(line_status) & 0x1f, lsr_bit::overrun | lsr_bit::data_ready);
  EXPECT_EQ(fifo.read(line_status) & 0x1f, lsr_bit::data_ready);  // cleared by the read
  EXPECT_EQ(fifo.read(data), 'a');  // the FIFO kept its bytes and lost the new one

  Uart plain;
  plain.receive('1');
  plain.receive('2');
  EXPECT_EQ(plain.read(line_status) & lsr_bit::overrun, lsr_bit::overrun);
  EXPECT_EQ(plain.read(data), '2');  // the 16450 overwrites its one byte

  // A byte's errors show when it reaches the top of the FIFO, so a driver drops the right one.
  Uart errors;
  errors.write(interrupt_id, 0xc1);
  errors.receive('g');
  errors.receive('p', lsr_bit::parity_error);
  EXPECT_EQ(errors.read(line_status) & 0x1f, lsr_bit::data_ready);
  EXPECT_EQ(errors.read(data), 'g');
  EXPECT_EQ(errors.read(line_status) & 0x1f, lsr_bit::parity_error | lsr_bit::data_ready);
  EXPECT_EQ(errors.read(data), 'p');
  EXPECT_EQ(errors.read(line_status) & 0x1f, 0);
}

TEST(UartTest, ModemStatusDeltasAreClearedOnRead) {
  const struct {
    std::uint8_t before;
    std::uint8_t after;
    std::uint8_t deltas;
  } cases[] = {
      {0x00, 0x10, 0x01},  // CTS
      {0x00, 0x20, 0x02},  // DSR
      {0x40, 0x00, 0x04},  // ring's trailing edge
      {0x00, 0x40, 0x00},  // its leading edge is not reported
      {0x80, 0x00, 0x08},  // carrier lost
      {0xb0, 0xb0, 0x00},
  };
  for (const auto& c : cases) {
    Uart uart;
    uart.set_modem_inputs(c.before);
    uart.read(modem_status);
    uart.set_modem_inputs(c.after);
    EXPECT_EQ(uart.read(modem_status), c.after | c.deltas) << int{c.after};
    EXPECT_EQ(uart.read(modem_status), c.after);
  }
}

TEST(UartTest, DivisorLatchSharesTheFirstTwoRegisters) {
  Uart uart;
  uart.write(interrupt_enable, 0x01);
  uart.write(line_control, 0x83);
  uart.write(data, 0x80);
  uart.write(interrupt_enable, 0x01);
  EXPECT_EQ(uart.divisor(), 0x0180);
  EXPECT_EQ(uart.read(data), 0x80);
  uart.write(line_control, 0x03);
  EXPECT_EQ(uart.read(interrupt_enable), 0x01);
  EXPECT_FALSE(uart.output_waiting());  // nothing was sent while the latch was open
}

TEST(UartTest, Out2GatesTheIrqAndLoopBackTurnsTheLineAround) {
  Uart uart;
  uart.write(interrupt_enable, 0x02);
  EXPECT_FALSE(uart.irq_output());
  uart.write(modem_control, mcr_bit::out2);
  EXPECT_TRUE(uart.irq_output());

  uart.write(modem_control, mcr_bit::loop | mcr_bit::out2 | mcr_bit::rts);
  EXPECT_FALSE(uart.irq_output());  // loop-back holds the IRQ off the bus
  EXPECT_EQ(uart.read(modem_status) & 0xf0, msr_bit::clear_to_send | msr_bit::carrier);
  uart.receive('x');  // the line is cut off
  uart.write(data, 'L');
  EXPECT_EQ(uart.read(data), 'L');
  EXPECT_FALSE(uart.output_waiting());
}

}  // namespace
}  // namespace platform
