// The PC's I/O port space: IN and OUT on 16-bit addresses, answered by the emulated devices
// plugged in at them (the 8259 at 20h/21h, a UART at its base address). An address nothing answers
// reads FFh, as a floating bus does, and takes writes without effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

// A card in the port space. Its registers are read and written with the bus lock held.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read_register(std::uint16_t offset) = 0;
  virtual void write_register(std::uint16_t offset, std::uint8_t value) = 0;
  // The interrupt controller's state changed (mask, end of interrupt).
  virtual void interrupt_controller_changed() {}
};

std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

// Plugs the device in at count addresses from base; unplug before it goes away.
void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device);
void port_unplug(PortDevice& device);

// The controller tells every card that its state changed (mask, end of interrupt).
void port_interrupt_controller_changed();

// The bus lock guards every device's state. A device's own thread takes it to move data between
// the device and the host; the CPU lock is never taken while it is held. A thread that holds it
// already (an interrupt routine runs with it held throughout) takes it again for nothing, so a
// run of port accesses costs one lock, not one each.
class [[nodiscard]] PortBusLock {
 public:
  PortBusLock();
  ~PortBusLock();
  PortBusLock(const PortBusLock&) = delete;
  PortBusLock& operator=(const PortBusLock&) = delete;

  // Lets the bus go for a wait (a program's poll loop sleeping), and takes it back. A lock taken
  // inside another one of the same thread lets nothing go.
  void release();
  void reacquire();

 private:
  void take();
  void give();

  bool owns_;
};

// The bus's routing, read at every port access. An access made with the bus held (as an interrupt
// routine or a BIOS call makes them all) is inlined where it is made: it costs the card's own call
// and no more, or no call at all for a status the card has published.
namespace port_bus {

struct Slot {
  std::uint16_t base = 0;
  std::uint16_t count = 0;
  PortDevice* device = nullptr;
};

// As many cards as a PC's slots would take, and then some.
inline constexpr std::size_t max_slots = 16;

// Who answers at one address: an access reaches the card from here without going through its
// slot.
struct Answer {
  static constexpr std::uint16_t published = 0x100;
  PortDevice* device = nullptr;
  std::uint16_t base = 0;
  // What a read gives, while reading changes nothing on the card (a status register that its
  // driver reads for every byte it sends), with `published` set: the bus answers it without
  // calling the card. 0: the card is asked.
  std::uint16_t value = 0;
};

struct Routes {
  // In the order plugged in: where two overlap, the first answers.
  std::array<Slot, max_slots> slots{};
  std::size_t slot_count = 0;
  std::array<Answer, 0x10000> answering{};
};

// Changed only with the bus lock held.
extern constinit Routes routes;
// This thread holds the bus lock.
extern constinit thread_local bool holds_bus;

// A card, with the bus held, tells what a read at the address gives for as long as reading it
// changes nothing, or -1 when it must be asked; it keeps the value up to date with every change
// of its state. An address where another card answers is left alone.
inline void publish(const PortDevice& device, std::uint16_t address, int value) {
  Answer& answer = routes.answering[address];
  const auto entry =
      value < 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(Answer::published | value);
  // Left unwritten when it stays as it was: the card's thread publishes at every turn, and the
  // program's side reads the entry at every byte.
  if (answer.device == &device && answer.value != entry) answer.value = entry;
}

// An access by a thread that does not hold the bus: it takes it for the access.
std::uint8_t locked_in(std::uint16_t address);
void locked_out(std::uint16_t address, std::uint8_t value);

}  // namespace port_bus

inline PortBusLock::PortBusLock() : owns_(!port_bus::holds_bus) {
  if (owns_) take();
}

inline PortBusLock::~PortBusLock() {
  if (owns_) give();
}

inline std::uint8_t port_in(std::uint16_t address) {
  if (!port_bus::holds_bus) return port_bus::locked_in(address);
  const port_bus::Answer& answer = port_bus::routes.answering[address];
  if (answer.value != 0) return static_cast<std::uint8_t>(answer.value);
  return answer.device
             ? answer.device->read_register(static_cast<std::uint16_t>(address - answer.base))
             : 0xff;
}

inline void port_out(std::uint16_t address, std::uint8_t value) {
  if (!port_bus::holds_bus) return port_bus::locked_out(address, value);
  const port_bus::Answer& answer = port_bus::routes.answering[address];
  if (answer.device)
    answer.device->write_register(static_cast<std::uint16_t>(address - answer.base), value);
}

}  // namespace platform
