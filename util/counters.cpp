#include "util/counters.h"

#include <algorithm>
#include <chrono>

#include "platform/dos_clock.h"
#include "platform/idle.h"

namespace util {

namespace {

CountersState& state() {
  static CountersState instance;
  return instance;
}

constexpr std::uint32_t msecs_per_day = 86400000;
// One time slice handed over: a BIOS tick, unless something arrives first.
constexpr std::chrono::milliseconds time_slice{55};

}  // namespace

const CountersState& counters() {
  return state();
}
void counters_init() {
  state() = CountersState{};
}

std::uint32_t seconds_now() {
  platform::DosTime t = platform::dos_get_time();
  return t.hour * 3600u + t.minute * 60u + t.second;
}

std::uint32_t msecs_now() {
  platform::DosTime t = platform::dos_get_time();
  return t.hour * 3600000u + t.minute * 60000u + t.second * 1000u + t.hundredths * 10u;
}

std::uint16_t minutes_now() {
  platform::DosTime t = platform::dos_get_time();
  return static_cast<std::uint16_t>(t.hour * 60u + t.minute);
}

void delay_ms(std::uint32_t n) {
  // The wait ends when the time of day has passed its end or gone back (midnight), and at the
  // latest when the host's steady clock has run that long: a clock that a test holds still
  // cannot stretch it, and one that a test moves on ends it early.
  std::uint32_t start = msecs_now();
  std::uint64_t end = std::uint64_t{start} + n;
  std::uint32_t until_midnight = msecs_per_day - std::min(start, msecs_per_day);
  auto deadline =
      platform::IdleClock::now() + std::chrono::milliseconds(std::min(n, until_midnight));
  while (platform::IdleClock::now() < deadline) {
    std::uint32_t now = msecs_now();
    if (now > end || now < start) return;
    platform::idle_until(deadline);
  }
}

void give_up_time() {
  // The host's scheduler always answers, so detection settles on it.
  if (state().multitasker_kind == MultitaskerKind::not_detected)
    state().multitasker_kind = MultitaskerKind::scheduler;
  if (state().multitasker_kind == MultitaskerKind::none) return;
  platform::idle_until(platform::IdleClock::now() + time_slice);
}

void sleep_rest_of_second() {
  const std::uint32_t into_second = msecs_now() % 1000;
  platform::idle_until(platform::IdleClock::now() + std::chrono::milliseconds(1000 - into_second));
}

}  // namespace util
