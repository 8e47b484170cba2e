// The DOS date and time services (2Ah, 2Ch) and the BIOS time-of-day tick count (int 1Ah,
// function 0), from the host's local time. Tests set a fixed clock.
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;        // 1-12
  std::uint8_t day = 1;          // 1-31
  std::uint8_t day_of_week = 2;  // 0 = Sunday
};

struct DosTime {
  std::uint8_t hour = 0;  // 0-23
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// Ticks in a day at 18.2 Hz, as the BIOS counts them.
inline constexpr std::uint32_t bios_ticks_per_day = 0x1800B0;

// Back to the host's clock.
void dos_clock_init();
// From now on every service answers this moment (a test moves it by setting it again).
void dos_clock_set(const DosDate& date, const DosTime& time);

DosDate dos_get_date();
DosTime dos_get_time();
// Ticks since midnight (0 to bios_ticks_per_day - 1).
std::uint32_t bios_ticks();

}  // namespace platform
