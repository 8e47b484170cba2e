#include "platform/interrupt_controller.h"

namespace platform {

namespace {

constexpr std::uint16_t controller_base = 0x20;
constexpr std::uint8_t initialisation = 0x10;
constexpr std::uint8_t read_register_command = 0x08;
constexpr std::uint8_t end_of_interrupt = 0x20;
constexpr std::uint8_t specific_end_of_interrupt = 0x60;

void bios_unexpected_interrupt() {
  port_out(controller_base, end_of_interrupt);
}

}  // namespace

std::uint8_t InterruptController::read(std::uint16_t offset) {
  if (offset == 1) return mask_;
  return read_in_service_ ? in_service_ : requests_;
}

void InterruptController::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == 1) {
    mask_ = value;
    update_output();
    return;
  }
  // The BIOS has initialised the controller; a program does not do it again.
  if (value & initialisation) return;
  if ((value & 0x18) == read_register_command) {
    if (value & 0x02) read_in_service_ = value & 0x01;
    return;
  }
  if ((value & 0xe0) == end_of_interrupt) {
    // The highest priority in service ends.
    in_service_ &= static_cast<std::uint8_t>(in_service_ - 1);
  } else if ((value & 0xe0) == specific_end_of_interrupt) {
    in_service_ &= static_cast<std::uint8_t>(~(1u << (value & 0x07)));
  }
  update_output();
}

void InterruptController::write_register(std::uint16_t offset, std::uint8_t value) {
  write(offset, value);
  port_interrupt_controller_changed();
}

int InterruptController::acknowledge() {
  const int irq = pending();
  if (irq < 0) return -1;
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  requests_ &= static_cast<std::uint8_t>(~bit);
  in_service_ |= bit;
  update_output();
  return irq;
}

InterruptController& machine_interrupt_controller() {
  // Constant-initialised, so no guard is taken: the cards reach it at nearly every port access.
  static constinit InterruptController controller;
  return controller;
}

namespace {

// On the main board from power-on: in its place before the program's first port access.
[[maybe_unused]] const bool controller_plugged = [] {
  port_plug(controller_base, 2, machine_interrupt_controller());
  return true;
}();

}  // namespace

InterruptRoutine acknowledge_interrupt() {
  if (!machine_interrupt_controller().interrupt_requested()) return nullptr;
  int irq = -1;
  {
    const PortBusLock bus;
    irq = machine_interrupt_controller().acknowledge();
  }
  if (irq < 0) return nullptr;
  const InterruptVector vector =
      dos_get_vector(static_cast<std::uint8_t>(InterruptController::first_vector + irq));
  return vector.routine ? vector.routine : bios_unexpected_interrupt;
}

}  // namespace platform
