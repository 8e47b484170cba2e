/*
 * Checks the DOS date, time and tick count, first with the clock set to fixed moments and then
 * against the host's local time.
 */
#include "platform/dos_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace platform;

class DosClock : public ::testing::Test {
 protected:
  // Drops the time set by a test, so that the next one reads the host clock again.
  void TearDown() override { dos_clock_init(); }
};

TEST_F(DosClock, TicksSinceMidnightAtEighteenPointTwoHertz) {
  struct Case {
    DosTime time;
    std::uint32_t ticks;
  };
  // Ticks are cut to whole numbers, never rounded up: one second is 18.2 and counts as 18, and the
  // last hundredth of the day still belongs to the last tick.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 1, 0}, 18},  // 18.2 ticks a second
      {{1, 0, 0, 0}, 65543},
      {{12, 0, 0, 0}, bios_ticks_per_day / 2},
      {{23, 59, 59, 99}, bios_ticks_per_day - 1},
  };
  for (const Case& c : cases) {
    dos_clock_set({1992, 3, 15, 0}, c.time);
    EXPECT_EQ(bios_ticks(), c.ticks) << int(c.time.hour) << ":" << int(c.time.minute);
    EXPECT_EQ(dos_get_time().hour, c.time.hour);
    EXPECT_EQ(dos_get_time().hundredths, c.time.hundredths);
  }
}

TEST_F(DosClock, HostClockIsLocalTime) {
  // The minute may change while the clock is being read, so the result may match the moment before
  // or the moment after.
  std::time_t before = std::time(nullptr);
  DosDate date = dos_get_date();
  DosTime time = dos_get_time();
  std::time_t after = std::time(nullptr);
  auto same_minute = [&](std::time_t moment) {
    std::tm local;
    localtime_r(&moment, &local);
    return date.year == local.tm_year + 1900 && date.month == local.tm_mon + 1 &&
           date.day == local.tm_mday && time.hour == local.tm_hour && time.minute == local.tm_min;
  };
  EXPECT_TRUE(same_minute(before) || same_minute(after));
  EXPECT_LT(time.hundredths, 100);
  EXPECT_LT(bios_ticks(), bios_ticks_per_day);
}

}  // namespace
