// The time of day as counters, and waits that give their idle time back to the host.
#pragma once

#include <cstdint>

namespace util {

// Seconds since midnight.
std::uint32_t seconds_now();
// Milliseconds since midnight, in steps of 10 (the DOS clock keeps hundredths).
std::uint32_t msecs_now();
// Minutes since midnight.
std::uint16_t minutes_now();

// Waits n milliseconds; a wait that would run past midnight ends at midnight.
void delay_ms(std::uint32_t n);
// Hands the rest of the time slice to whatever else the machine runs.
void give_up_time();
// Sleeps until the time of day turns to its next second, or until something arrives first (a key,
// a byte, a change of the line, a signal): a wait whose work comes once a second sleeps the rest.
void sleep_rest_of_second();

// Who takes idle time back. On this host the operating system's scheduler always does; the
// kinds stay so that the detection happens once, on the first call, as it always has.
enum class MultitaskerKind : std::uint8_t {
  scheduler = 0,
  partitions = 1,
  none = 2,
  not_detected = 3,
};

struct CountersState {
  MultitaskerKind multitasker_kind = MultitaskerKind::not_detected;
};
const CountersState& counters();
void counters_init();

}  // namespace util
