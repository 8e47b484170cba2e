/*
 * Sets the DOS clock to fixed times and checks the counters derived from it, the end of a delay at
 * midnight and the detection of the scheduler. Each test starts from fresh counters, and the clock
 * is initialised again afterwards.
 */
#include "util/counters.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/dos_clock.h"

namespace {

class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override { util::counters_init(); }
  void TearDown() override { platform::dos_clock_init(); }
};

TEST_F(CountersTest, TimeOfDay) {
  struct Case {
    platform::DosTime time;
    std::uint32_t seconds, msecs;
    std::uint16_t minutes;
  };
  // For 12:34:56.78, 43200 + 2040 + 56 = 45296 seconds, 78 hundredths add 780 ms, and 12 * 60 + 34
  // = 754 minutes.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0, 0},
      {{23, 59, 59, 99}, 86399, 86399990, 1439},
      {{12, 34, 56, 78}, 45296, 45296780, 754},
  };
  for (const Case& c : cases) {
    platform::dos_clock_set({}, c.time);
    EXPECT_EQ(util::seconds_now(), c.seconds);
    EXPECT_EQ(util::msecs_now(), c.msecs);
    EXPECT_EQ(util::minutes_now(), c.minutes);
  }
}

TEST_F(CountersTest, DelayEndsAtMidnight) {
  // A clock that stands at the last hundredth of the day leaves 10 ms of a ten-minute wait.
  platform::dos_clock_set({}, {23, 59, 59, 99});
  auto start = std::chrono::steady_clock::now();
  util::delay_ms(600000);
  // The generous bound tells an early end from the full 600 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(CountersTest, TheSchedulerIsFoundOnce) {
  EXPECT_EQ(util::counters().multitasker_kind, util::MultitaskerKind::not_detected);
  util::give_up_time();
  EXPECT_EQ(util::counters().multitasker_kind, util::MultitaskerKind::scheduler);
}

}  // namespace
