#include "platform/port_io.h"

#include <algorithm>
#include <vector>

#include "platform/interrupt_controller.h"

namespace platform {

namespace {

constexpr std::uint16_t controller_base = 0x20;

struct Slot {
  std::uint16_t base;
  std::uint16_t count;
  PortDevice* device;
};

struct PortBus {
  std::mutex lock;
  std::vector<Slot> slots;
};

PortBus& bus() {
  static PortBus state;
  return state;
}

bool at_controller(std::uint16_t address) {
  return address == controller_base || address == controller_base + 1;
}

const Slot* slot_at(std::uint16_t address) {
  for (const Slot& slot : bus().slots) {
    if (address >= slot.base && address - slot.base < slot.count) return &slot;
  }
  return nullptr;
}

}  // namespace

std::uint8_t port_in(std::uint16_t address) {
  const auto hold = lock_port_bus();
  if (at_controller(address)) {
    return machine_interrupt_controller().read(address - controller_base);
  }
  const Slot* slot = slot_at(address);
  return slot ? slot->device->read_register(address - slot->base) : 0xff;
}

void port_out(std::uint16_t address, std::uint8_t value) {
  const auto hold = lock_port_bus();
  if (at_controller(address)) {
    machine_interrupt_controller().write(address - controller_base, value);
    for (const Slot& slot : bus().slots) slot.device->interrupt_controller_changed();
    return;
  }
  if (const Slot* slot = slot_at(address))
    slot->device->write_register(address - slot->base, value);
}

void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  const auto hold = lock_port_bus();
  bus().slots.push_back(Slot{base, count, &device});
}

void port_unplug(PortDevice& device) {
  const auto hold = lock_port_bus();
  std::erase_if(bus().slots, [&](const Slot& slot) { return slot.device == &device; });
}

std::unique_lock<std::mutex> lock_port_bus() {
  return std::unique_lock<std::mutex>(bus().lock);
}

}  // namespace platform
