// The serial card of COM n: where its UART sits in the port space, which IRQ it raises, and which
// host line its connector leads to (TESCOM<n>: a tty device, fd:N, stdio, each optionally
// ",telnet" and ",utf8", ",cp437" or ",detect"; unset, /dev/ttyS<n-1>). The card's interrupt thread
// moves bytes between the host line and the UART and raises the IRQ through the 8259.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial/telnet_line.h"

namespace platform {

// Plugs in COM n (1-8) at the base address and IRQ (0-7) the driver computed. Empty on success;
// otherwise the reason the line cannot be served, naming the setting ("TESCOM1=fd:7: Bad file
// descriptor").
std::string serial_hardware_attach(int com, std::uint16_t base_address, std::uint8_t irq);

// Stops the interrupt thread and unplugs the card. A line the program opened is closed; an
// inherited descriptor is left open for the BBS, unless DTR dropped and hung it up.
void serial_hardware_detach();

// The caller's window size: what a telnet caller's client reported (NAWS), or on a terminal line
// the terminal's size as it is now; none when neither tells.
std::optional<WindowSize> serial_line_window_size();

}  // namespace platform
