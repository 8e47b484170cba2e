#include "platform/port_io.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <type_traits>

namespace platform {

namespace {

// Lines no controller answers: a request goes nowhere.
class UnconnectedLines final : public InterruptLines {
 public:
  void set_request_line(int, bool) override {}
  int pending() const override { return -1; }
};
constinit UnconnectedLines unconnected_lines;

struct Slot {
  std::uint16_t base = 0;
  std::uint16_t count = 0;
  PortDevice* device = nullptr;
};

// As many cards as a PC's slots would take, and then some.
constexpr std::size_t max_slots = 16;

// The lock has a cache line of its own: the card's thread takes it while the main line reads the
// slots at every port access.
constexpr std::size_t cache_line = 64;

struct PortBus {
  alignas(cache_line) std::mutex lock;
  // In the order plugged in: where two overlap, the first answers.
  alignas(cache_line) std::array<Slot, max_slots> slots{};
  std::size_t slot_count = 0;
  // The slot answering at each address, one more than its index (0: none), so that a port access,
  // the emulation's commonest operation, finds its card in one step.
  std::array<std::uint16_t, 0x10000> answering{};
  InterruptLines* interrupt_lines = &unconnected_lines;

  std::span<const Slot> plugged() const { return std::span(slots).first(slot_count); }
};

// Constant-initialised and with nothing to destroy, so no guard is taken at a port access.
static_assert(std::is_trivially_destructible_v<PortBus>);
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
  for (std::size_t index = bus().slot_count; index-- > 0;) {
    const Slot& slot = bus().slots[index];
    for (std::uint32_t address = slot.base;
         address < std::uint32_t{slot.base} + slot.count && address <= 0xffff; ++address) {
      bus().answering[address] = static_cast<std::uint16_t>(index + 1);
    }
  }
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
  const Slot* slot = slot_at(address);
  return slot ? slot->device->read_register(address - slot->base) : 0xff;
}

void port_out(std::uint16_t address, std::uint8_t value) {
  const PortBusLock hold;
  if (const Slot* slot = slot_at(address))
    slot->device->write_register(address - slot->base, value);
}

void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  const PortBusLock hold;
  PortBus& state = bus();
  if (state.slot_count == max_slots) {
    std::fputs("port bus: no slot free for another device\n", stderr);
    std::abort();
  }
  state.slots[state.slot_count++] = Slot{base, count, &device};
  map_slots();
}

void port_unplug(PortDevice& device) {
  const PortBusLock hold;
  PortBus& state = bus();
  const auto end = std::remove_if(state.slots.begin(), state.slots.begin() + state.slot_count,
                                  [&](const Slot& slot) { return slot.device == &device; });
  state.slot_count = static_cast<std::size_t>(end - state.slots.begin());
  map_slots();
}

void port_connect_interrupt_lines(InterruptLines& lines) {
  const PortBusLock hold;
  bus().interrupt_lines = &lines;
}

InterruptLines& port_interrupt_lines() {
  return *bus().interrupt_lines;
}

void port_interrupt_controller_changed() {
  for (const Slot& slot : bus().plugged()) slot.device->interrupt_controller_changed();
}

}  // namespace platform
