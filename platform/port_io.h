// The PC's I/O port space: IN and OUT on 16-bit addresses, answered by the emulated devices
// plugged in at them (the 8259 at 20h/21h, a UART at its base address). An address nothing
// answers reads FFh, as a floating bus does, and takes writes without effect.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

}  // namespace platform
