// A model of the PC's 8259 interrupt controller at ports 20h/21h, as the BIOS programs it: edge
// triggered, IRQ 0 first, vectors 8-15. The machine's controller is a card on the port bus from
// start-up and answers the bus's interrupt request lines. A request is latched on its line's rising
// edge and dropped when the line falls before it is taken; a request in service holds off itself
// and every lower priority until the end of interrupt.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/interrupt_vectors.h"
#include "platform/port_io.h"

namespace platform {

class InterruptController final : public PortDevice, public InterruptLines {
 public:
  static constexpr std::uint8_t first_vector = 8;

  std::uint8_t read(std::uint16_t offset);
  void write(std::uint16_t offset, std::uint8_t value);
  // On the bus: a write tells the other cards, which may now have their interrupt passed.
  std::uint8_t read_register(std::uint16_t offset) override { return read(offset); }
  void write_register(std::uint16_t offset, std::uint8_t value) override;

  void set_request_line(int irq, bool high) override;
  // The IRQ the controller passes to the CPU now, or -1.
  int pending() const override;
  // The CPU takes pending(): it goes in service. -1 when there is none.
  int acknowledge();
  // The controller's output to the CPU: pending() is not -1. The CPU samples it without the bus
  // lock and runs an acknowledge cycle only when it is set.
  bool interrupt_requested() const { return requesting_.load(std::memory_order_acquire); }
  const std::atomic<bool>& output() const { return requesting_; }

 private:
  void update_output();

  std::uint8_t lines_ = 0;
  std::uint8_t requests_ = 0;
  std::uint8_t in_service_ = 0;
  std::uint8_t mask_ = 0xb8;  // as the BIOS leaves it: timer, keyboard, cascade and disk unmasked
  bool read_in_service_ = false;
  std::atomic<bool> requesting_{false};
};

// The machine's controller; use it with the port bus lock held.
InterruptController& machine_interrupt_controller();

// The CPU's acknowledge cycle: the routine for the request now passed, or null. A vector that the
// program has not taken over leads to the BIOS's handler, which just ends the interrupt.
InterruptRoutine acknowledge_interrupt();

}  // namespace platform
