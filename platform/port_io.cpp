#include "platform/port_io.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The bus lock: free, taken, or taken while another thread may sleep for it. Taking it and
// giving it back cost one atomic operation each and no call into the C library; a thread that
// finds it taken sleeps on the futex until the holder gives it back (the mutex of Drepper's
// "Futexes Are Tricky", 2011, section 6).
class BusLock {
 public:
  bool try_take() {
    int expected = free;
    return state_.compare_exchange_strong(expected, taken, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  // Seen free: worth an attempt (a spinning thread reads the word, and writes it only then).
  bool looks_free() const { return state_.load(std::memory_order_relaxed) == free; }
  void take_sleeping() {
    while (state_.exchange(contended, std::memory_order_acquire) != free) futex(FUTEX_WAIT_PRIVATE);
  }
  void give() {
    if (state_.exchange(free, std::memory_order_release) == contended) futex(FUTEX_WAKE_PRIVATE);
  }

 private:
  static constexpr int free = 0;
  static constexpr int taken = 1;
  static constexpr int contended = 2;
  static_assert(std::atomic<int>::is_always_lock_free && sizeof(std::atomic<int>) == sizeof(int));

  // A wait sleeps only while the word still says contended; a wake-up wakes one sleeper.
  void futex(int operation) {
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), operation,
            operation == FUTEX_WAIT_PRIVATE ? contended : 1, nullptr, nullptr, 0);
  }

  std::atomic<int> state_{free};
};

BusLock& bus_lock() {
  alignas(port_bus::cache_line) static constinit BusLock lock;
  return lock;
}

// Tells the processor the thread spins (which eases the other hardware thread of its core).
void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The bus is held for a few port accesses, or one interrupt routine's run or one batch of a
// card's thread: microseconds. A thread that finds it taken spins that long before it sleeps, so
// that neither side goes through the kernel for the other's short turns (the card's thread wants
// the bus for every batch while the main line's interrupt routine holds it). On one core the
// holder cannot run meanwhile, so the spin is kept short.
constexpr auto spin_limit = std::chrono::microseconds(5);

std::span<const port_bus::Slot> plugged() {
  return std::span(port_bus::routes.slots).first(port_bus::routes.slot_count);
}

// The addresses of a slot that lie in the port space.
std::uint32_t slot_end(const port_bus::Slot& slot) {
  return std::min<std::uint32_t>(std::uint32_t{slot.base} + slot.count, 0x10000);
}

// Before the slots change: their addresses answer nothing. Only the entries in use are written,
// so that the rest of the table is never brought into memory.
void unmap_slots() {
  port_bus::Routes& routes = port_bus::routes;
  for (const port_bus::Slot& slot : plugged()) {
    for (std::uint32_t address = slot.base; address < slot_end(slot); ++address)
      routes.answering[address] = {};
  }
}

void map_slots() {
  port_bus::Routes& routes = port_bus::routes;
  for (std::size_t index = routes.slot_count; index-- > 0;) {
    const port_bus::Slot& slot = routes.slots[index];
    for (std::uint32_t address = slot.base; address < slot_end(slot); ++address)
      routes.answering[address] = {slot.device, slot.base};
  }
}

}  // namespace

void PortBusLock::release() {
  if (owns_) give();
}

void PortBusLock::reacquire() {
  if (owns_) take();
}

void PortBusLock::take() {
  BusLock& lock = bus_lock();
  if (!lock.try_take()) {
    const auto give_up = std::chrono::steady_clock::now() + spin_limit;
    for (;;) {
      // Looked at every few pauses: between two runs of its interrupt routine the main line lets
      // the bus go for well under a microsecond, and a look every couple of microseconds (64
      // pauses) missed most of those gaps and slept.
      for (int i = 0; i < 8; ++i) spin_pause();
      if (lock.looks_free() && lock.try_take()) break;
      if (std::chrono::steady_clock::now() >= give_up) {
        lock.take_sleeping();
        break;
      }
    }
  }
  port_bus::holds_bus = true;
}

void PortBusLock::give() {
  port_bus::holds_bus = false;
  bus_lock().give();
}

void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  const PortBusLock hold;
  port_bus::Routes& routes = port_bus::routes;
  if (routes.slot_count == port_bus::max_slots) {
    std::fputs("port bus: no slot free for another device\n", stderr);
    std::abort();
  }
  unmap_slots();
  routes.slots[routes.slot_count++] = port_bus::Slot{base, count, &device};
  map_slots();
}

void port_unplug(PortDevice& device) {
  const PortBusLock hold;
  port_bus::Routes& routes = port_bus::routes;
  unmap_slots();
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
