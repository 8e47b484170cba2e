#include "platform/dos_clock.h"

#include <ctime>

namespace platform {
namespace {

struct DosClockState {
  bool fixed = false;
  DosDate date;
  DosTime time;
};
DosClockState& clock_state() {
  static constinit DosClockState state;
  return state;
}

struct Moment {
  DosDate date;
  DosTime time;
  long nanoseconds = 0;  // within the second, finer than the hundredths the DOS clock keeps
};

Moment now() {
  Moment moment;
  if (clock_state().fixed) {
    moment.date = clock_state().date;
    moment.time = clock_state().time;
    moment.nanoseconds = moment.time.hundredths * 10000000L;
  } else {
    timespec host;
    clock_gettime(CLOCK_REALTIME, &host);
    // The clock is read many times a second; the date and time of day change once a second.
    thread_local std::time_t converted = -1;
    thread_local tm local;
    if (host.tv_sec != converted) {
      localtime_r(&host.tv_sec, &local);
      converted = host.tv_sec;
    }
    moment.date = {static_cast<std::uint16_t>(local.tm_year + 1900),
                   static_cast<std::uint8_t>(local.tm_mon + 1),
                   static_cast<std::uint8_t>(local.tm_mday),
                   static_cast<std::uint8_t>(local.tm_wday)};
    moment.time = {static_cast<std::uint8_t>(local.tm_hour),
                   static_cast<std::uint8_t>(local.tm_min),
                   static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                   static_cast<std::uint8_t>(host.tv_nsec / 10000000)};
    moment.nanoseconds = host.tv_nsec;
  }
  return moment;
}

}  // namespace

void dos_clock_init() {
  clock_state() = DosClockState{};
}

void dos_clock_set(const DosDate& date, const DosTime& time) {
  clock_state().fixed = true;
  clock_state().date = date;
  clock_state().time = time;
}

DosDate dos_get_date() {
  return now().date;
}
DosTime dos_get_time() {
  return now().time;
}

std::uint32_t bios_ticks() {
  Moment moment = now();
  long long seconds = moment.time.hour * 3600LL + moment.time.minute * 60LL + moment.time.second;
  // Multiplying before dividing keeps the fraction of a tick: one second after midnight gives 18,
  // and noon gives 786520. The largest product, about 1.4e17, fits in 64 bits.
  long long microseconds = seconds * 1000000LL + moment.nanoseconds / 1000;
  // Ticks run at 1193180 / 65536 Hz, bios_ticks_per_day of them from midnight to midnight.
  return static_cast<std::uint32_t>(microseconds * bios_ticks_per_day / 86400000000LL);
}

}  // namespace platform
