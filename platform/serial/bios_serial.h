// The BIOS serial service (int 14h), over the same emulated UARTs the interrupt driver programs.
// DX is the port, 0 for COM1.
#pragma once

#include <cstdint>

namespace platform {

struct BiosSerialResult {
  std::uint8_t ah = 0;  // line status (bit 7 time-out)
  std::uint8_t al = 0;  // the byte received, or the modem status
};

// AH 0 initialise (AL the parameters), 1 send AL, 2 receive, 3 status.
BiosSerialResult bios_serial(std::uint8_t function, std::uint16_t port, std::uint8_t al = 0);

// The BIOS data area's table of serial ports (COM1-4), as found at power-on: the base address of
// the UART for port DX, 0 for none. A card plugged in sets its entry.
void bios_serial_set_port_address(std::uint16_t port, std::uint16_t base_address);

}  // namespace platform
