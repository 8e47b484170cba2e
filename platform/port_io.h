// The PC's I/O port space: IN and OUT on 16-bit addresses, answered by the emulated devices
// plugged in at them (the 8259 at 20h/21h, a UART at its base address), and the interrupt request
// lines between them. An address nothing answers reads FFh, as a floating bus does, and takes
// writes without effect.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

// A card in the port space. Its registers are read and written with the bus lock held.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read_register(std::uint16_t offset) = 0;
  virtual void write_register(std::uint16_t offset, std::uint8_t value) = 0;
  // The interrupt controller's state changed (mask, end of interrupt).
  virtual void interrupt_controller_changed() {}
};

// Plugs the device in at count addresses from base; unplug before it goes away.
void port_plug(std::uint16_t base, std::uint16_t count, PortDevice& device);
void port_unplug(PortDevice& device);

// The bus's interrupt request lines IRQ 0-7, as a card sees them: it drives its own line and
// asks whether its request is the one passed to the CPU now. The interrupt controller on the bus
// answers them; use them with the bus lock held.
class InterruptLines {
 public:
  virtual void set_request_line(int irq, bool high) = 0;
  // The IRQ passed to the CPU now, or -1.
  virtual int pending() const = 0;

 protected:
  ~InterruptLines() = default;
};

// The interrupt controller connects the lines when it is plugged in; until then they lead nowhere.
void port_connect_interrupt_lines(InterruptLines& lines);
InterruptLines& port_interrupt_lines();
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

}  // namespace platform
