#include "platform/port_io.h"

#include <algorithm>
#include <array>
#include <mutex>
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
  // In the order plugged in: where two overlap, the first answers.
  std::vector<Slot> slots;
  // The slot answering at each address, one more than its index (0: none), so that a port access,
  // the emulation's commonest operation, finds its card in one step.
  std::array<std::uint16_t, 0x10000> answering{};
};

// Constant-initialised, so no guard is taken at a port access.
PortBus& bus() {
  static constinit PortBus state;
  return state;
}

// This thread holds the bus lock.
thread_local bool holds_bus = false;

const Slot* slot_at(std::uint16_t address) {
  const std::uint16_t index = bus().answering[address];
  return index ? &bus().slots[index - 1u] : nullptr;
}

void map_slots() {
  bus().answering.fill(0);
  for (std::size_t index = bus().slots.size(); index-- > 0;) {
    const Slot& slot = bus().slots[index];
    for (std::uint32_t address = slot.base;
         address < std::uint32_t{slot.base} + slot.count && address <= 0xffff; ++address) {
      bus().answering[address] = static_cast<std::uint16_t>(index + 1);
    }
  }
}

bool at_controller(std::uint16_t address) {
  return address == controller_base || address == controller_base + 1;
}

}  // namespace

PortBusLock::PortBusLock() : owns_(!holds_bus) {
  if (owns_) take();
}

PortBusLock::~PortBusLock() {
  if (owns_) give();
}

void PortBusLock::release() {
  if (owns_) give();
}

void PortBusLock::reacquire() {
  if (owns_) take();
}

void PortBusLock::take() {
  bus().lock.lock();
  holds_bus = true;
}

void PortBusLock::give() {
  holds_bus = false;
  bus().lock.unlock();
}

std::uint8_t port_in(std::uint16_t address) {
  const PortBusLock hold;
  if (at_controller(address)) {
    return machine_interrupt_controller().read(address - controller_base);
  }
  const Slot* slot = slot_at(address);
  return slot ? slot->device->read_register(address - slot->base) : 0xff;
}

void port_out(std::uint16_t address, std::uint8_t value) {
  const PortBusLock hold;
  if (at_controller(address)) {
    machine_interrupt_controller().write(address - controller_base, value);
    for (const Slot& slot : bus().slots) slot.device->interrupt_controller_changed();
    return;
  }
  if (const Slot* slot = slot_at(address))
    slot->device->write_register(address - slot->base, value);
}

void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  const PortBusLock hold;
  bus().slots.push_back(Slot{base, count, &device});
  map_slots();
}

void port_unplug(PortDevice& device) {
  const PortBusLock hold;
  std::erase_if(bus().slots, [&](const Slot& slot) { return slot.device == &device; });
  map_slots();
}

}  // namespace platform
