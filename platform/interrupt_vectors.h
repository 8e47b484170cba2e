// The interrupt vector table, as DOS hands it out (int 21h, AH 35h and 25h). A vector is a far
// address; 0:0 means none. The program's own routines get far addresses of their own, so that a
// saved vector can be put back and compared as the program would on a PC.
#pragma once

#include <cstdint>

namespace platform {

using InterruptRoutine = void (*)();

struct InterruptVector {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // What runs when the interrupt is taken; null for the BIOS's own handlers.
  InterruptRoutine routine = nullptr;

  bool is_null() const { return segment == 0 && offset == 0; }
};

InterruptVector dos_get_vector(std::uint8_t number);
void dos_set_vector(std::uint8_t number, const InterruptVector& vector);

// The far address under which one of the program's routines is installed.
InterruptVector program_vector(InterruptRoutine routine);

}  // namespace platform
