// A model of the PC's 8259 interrupt controller at ports 20h/21h, as the BIOS programs it: edge
// triggered, IRQ 0 first, vectors 8-15. The machine's controller is a card on the port bus from
// start-up; the cards drive its interrupt request lines. A request is latched on its line's rising
// edge and dropped when the line falls before it is taken; a request in service holds off itself
// and every lower priority until the end of interrupt.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "platform/interrupt_vectors.h"
#include "platform/port_io.h"

namespace platform {

class InterruptController final : public PortDevice {
 public:
  static constexpr std::uint8_t first_vector = 8;

  std::uint8_t read(std::uint16_t offset);
  void write(std::uint16_t offset, std::uint8_t value);
  // On the bus: a write tells the other cards, which may now have their interrupt passed.
  std::uint8_t read_register(std::uint16_t offset) override { return read(offset); }
  void write_register(std::uint16_t offset, std::uint8_t value) override;

  // A card drives its IRQ line, with the bus lock held. A line that stays as it was changes
  // nothing: a request is latched only on a rising edge and is gone already while the line is
  // low.
  void set_request_line(int irq, bool high) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if (((lines_ & bit) != 0) != high) move_request_line(bit, high);
  }
  // The line of IRQ bit (1 << irq) goes the other way, as the card that drives it alone knows. A
  // card that sends a byte an interrupt raises and lowers its line for each, so this is kept
  // where the card's access inlines it.
  void move_request_line(std::uint8_t bit, bool high) {
    lines_ ^= bit;
    if (high) {
      requests_ |= bit;
    } else {
      requests_ &= static_cast<std::uint8_t>(~bit);
    }
    // While this IRQ or a higher one is in service, its request is not passed whichever way the
    // line goes, and the output stays as it was: the routine that sends a byte at a time raises
    // and lowers the line for each.
    if (in_service_ & static_cast<std::uint8_t>((bit << 1) - 1)) return;
    update_output();
  }
  // The IRQ the controller passes to the CPU now, or -1: the highest priority passed, unless one
  // at least as high is in service.
  int pending() const {
    const std::uint8_t passed = requests_ & ~mask_;
    if (passed == 0) return -1;
    const int highest = std::countr_zero(passed);
    return highest < std::countr_zero(in_service_) ? highest : -1;
  }
  // The CPU takes pending(): it goes in service. -1 when there is none.
  int acknowledge();
  // The controller's output to the CPU: pending() is not -1. The CPU samples it without the bus
  // lock and runs an acknowledge cycle only when it is set.
  bool interrupt_requested() const { return requesting_.load(std::memory_order_acquire); }
  const std::atomic<bool>& output() const { return requesting_; }

 private:
  void update_output() {
    // Left unwritten when it stays as it was: the CPU samples it at every STI.
    const bool requesting = pending() >= 0;
    if (requesting_.load(std::memory_order_relaxed) != requesting)
      requesting_.store(requesting, std::memory_order_release);
  }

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
