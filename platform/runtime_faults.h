// Host signals in place of the PC's Ctrl-Break and processor faults: Ctrl-C and Ctrl-\ on the
// sysop's terminal do nothing, and a fault (bad memory access, arithmetic or illegal
// instruction) gives the sysop's terminal back and hands over to the toolkit's handler.
#pragma once

#include <cstdint>

namespace platform {

enum class FaultKind : std::uint8_t { memory, arithmetic_integer, arithmetic_float, instruction };

// Called on the faulting thread, on an alternate stack, with the address of the instruction that
// faulted. It must not return; if it faults again the process ends at once with exit_code.
using FaultHandler = void (*)(FaultKind kind, std::uintptr_t address);

void install_runtime_faults(FaultHandler handler, int exit_code);

// Gives the sysop's terminal back before the handler runs (the console installs it); null for
// none. It runs in the signal handler, so it may only make async-signal-safe calls.
void set_fault_terminal_restore(void (*restore)() noexcept);

}  // namespace platform
