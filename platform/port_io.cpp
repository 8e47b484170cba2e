#include "platform/port_io.h"

#include <pthread.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <type_traits>

namespace platform {

namespace port_bus {

// The lock and the routes have a cache line each: the card's thread takes the lock while the main
// line reads the routes at every port access.
constexpr std::size_t cache_line = 64;

// Constant-initialised and with nothing to destroy, so no guard is taken at a port access.
static_assert(std::is_trivially_destructible_v<Routes>);
alignas(cache_line) constinit Routes routes;
constinit thread_local bool holds_bus = false;

std::uint8_t locked_in(std::uint16_t address) {
  const PortBusLock hold;
  return port_in(address);
}

void locked_out(std::uint16_t address, std::uint8_t value) {
  const PortBusLock hold;
  port_out(address, value);
}

}  // namespace port_bus

namespace {

// Held for a few port accesses or one batch of the card's thread at a time: a thread that finds it
// taken spins a little before it sleeps, rather than go through the kernel at every contended
// access (the BIOS driver takes it at every byte while the card's thread moves the batches).
pthread_mutex_t& bus_lock() {
  alignas(port_bus::cache_line) static constinit pthread_mutex_t lock =
      PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
  return lock;
}

std::span<const port_bus::Slot> plugged() {
  return std::span(port_bus::routes.slots).first(port_bus::routes.slot_count);
}

void map_slots() {
  port_bus::Routes& routes = port_bus::routes;
  routes.answering.fill(0);
  for (std::size_t index = routes.slot_count; index-- > 0;) {
    const port_bus::Slot& slot = routes.slots[index];
    for (std::uint32_t address = slot.base;
         address < std::uint32_t{slot.base} + slot.count && address <= 0xffff; ++address) {
      routes.answering[address] = static_cast<std::uint8_t>(index + 1);
    }
  }
}

}  // namespace

PortBusLock::PortBusLock() : owns_(!port_bus::holds_bus) {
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
  pthread_mutex_lock(&bus_lock());
  port_bus::holds_bus = true;
}

void PortBusLock::give() {
  port_bus::holds_bus = false;
  pthread_mutex_unlock(&bus_lock());
}

void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  const PortBusLock hold;
  port_bus::Routes& routes = port_bus::routes;
  if (routes.slot_count == port_bus::max_slots) {
    std::fputs("port bus: no slot free for another device\n", stderr);
    std::abort();
  }
  routes.slots[routes.slot_count++] = port_bus::Slot{base, count, &device};
  map_slots();
}

void port_unplug(PortDevice& device) {
  const PortBusLock hold;
  port_bus::Routes& routes = port_bus::routes;
  const auto end =
      std::remove_if(routes.slots.begin(), routes.slots.begin() + routes.slot_count,
                     [&](const port_bus::Slot& slot) { return slot.device == &device; });
  routes.slot_count = static_cast<std::size_t>(end - routes.slots.begin());
  map_slots();
}

void port_interrupt_controller_changed() {
  for (const port_bus::Slot& slot : plugged()) slot.device->interrupt_controller_changed();
}

}  // namespace platform
