#include "platform/interrupt_controller.h"

#include <gtest/gtest.h>

#include "platform/port_io.h"

namespace platform {
namespace {

TEST(InterruptControllerTest, MaskHoldsRequestsBack) {
  InterruptController pic;
  EXPECT_EQ(pic.read(1), 0xb8);  // as the BIOS leaves it
  pic.set_request_line(4, true);
  EXPECT_EQ(pic.pending(), -1);
  pic.write(1, 0xa8);
  EXPECT_EQ(pic.read(1), 0xa8);
  EXPECT_EQ(pic.pending(), 4);
}

TEST(InterruptControllerTest, InServiceHoldsOffItselfAndLowerPrioritiesUntilEndOfInterrupt) {
  InterruptController pic;
  pic.write(1, 0x00);
  pic.set_request_line(4, true);
  EXPECT_TRUE(pic.interrupt_requested());
  EXPECT_EQ(pic.acknowledge(), 4);
  EXPECT_FALSE(pic.interrupt_requested());
  pic.set_request_line(5, true);
  pic.set_request_line(4, false);
  pic.set_request_line(4, true);
  EXPECT_EQ(pic.pending(), -1);  // IRQ 4 again and IRQ 5 wait
  EXPECT_FALSE(pic.interrupt_requested());
  pic.set_request_line(3, true);
  EXPECT_TRUE(pic.interrupt_requested());
  EXPECT_EQ(pic.acknowledge(), 3);  // a higher priority goes ahead
  // The line of a request in service falls and rises: the output to the CPU stays low.
  pic.set_request_line(3, false);
  pic.set_request_line(3, true);
  EXPECT_FALSE(pic.interrupt_requested());
  // Ending IRQ 3, the highest in service, passes its new request ahead of IRQ 4, still in service.
  pic.write(0, 0x20);
  EXPECT_TRUE(pic.interrupt_requested());
  EXPECT_EQ(pic.acknowledge(), 3);
  pic.write(0, 0x20);
  EXPECT_EQ(pic.pending(), -1);
  EXPECT_FALSE(pic.interrupt_requested());
  pic.write(0, 0x20);
  EXPECT_TRUE(pic.interrupt_requested());
  EXPECT_EQ(pic.acknowledge(), 4);
  pic.write(0, 0x64);  // specific end of IRQ 4
  EXPECT_EQ(pic.acknowledge(), 5);
  pic.write(0, 0x0b);  // read the in-service register
  EXPECT_EQ(pic.read(0), 0x20);
}

TEST(InterruptControllerTest, RequestsAreEdgeTriggered) {
  InterruptController pic;
  pic.write(1, 0x00);
  pic.set_request_line(4, true);
  EXPECT_EQ(pic.acknowledge(), 4);
  pic.write(0, 0x20);
  // The line stayed high: without a new edge there is no new request.
  pic.set_request_line(4, true);
  EXPECT_EQ(pic.pending(), -1);
  // A request withdrawn before it is taken is gone.
  pic.set_request_line(4, false);
  pic.set_request_line(4, true);
  pic.set_request_line(4, false);
  EXPECT_EQ(pic.pending(), -1);
}

// The machine's controller is on the bus before anything else is plugged in.
TEST(InterruptControllerTest, TheMachinesControllerAnswersOnTheBus) {
  const std::uint8_t saved_mask = port_in(0x21);
  port_out(0x21, 0xf7);
  EXPECT_EQ(port_in(0x21), 0xf7);
  {
    const PortBusLock bus;
    machine_interrupt_controller().set_request_line(3, true);
    EXPECT_EQ(machine_interrupt_controller().pending(), 3);
    machine_interrupt_controller().set_request_line(3, false);
    EXPECT_EQ(machine_interrupt_controller().pending(), -1);
  }
  port_out(0x21, saved_mask);
}

TEST(InterruptVectorsTest, BiosVectorsAreSetAndProgramRoutinesHaveFarAddresses) {
  for (int n = 0; n < 256; ++n)
    EXPECT_FALSE(dos_get_vector(static_cast<std::uint8_t>(n)).is_null());
  const InterruptVector saved = dos_get_vector(12);
  auto first = [] {};
  auto second = [] {};
  const InterruptVector ours = program_vector(+first);
  EXPECT_EQ(program_vector(+first).offset, ours.offset);
  EXPECT_NE(program_vector(+second).offset, ours.offset);
  dos_set_vector(12, ours);
  EXPECT_EQ(dos_get_vector(12).routine, +first);
  dos_set_vector(12, saved);
  EXPECT_EQ(dos_get_vector(12).segment, saved.segment);
  EXPECT_EQ(dos_get_vector(12).offset, saved.offset);
  EXPECT_EQ(dos_get_vector(12).routine, nullptr);
}

}  // namespace
}  // namespace platform
