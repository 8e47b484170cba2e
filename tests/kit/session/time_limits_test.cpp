#include "kit/session/time_limits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using kit::session::pcboard_sys;
using kit::session::PcboardDat;
using kit::session::set_caller_field;
using kit::session::set_pcboard_dat;

// A caller with nothing but the allowance and the log-on minute set.
void log_on(int logon_minute, int minutes_allowed) {
  set_caller_field(PcboardSysFields::logon_minute, static_cast<std::uint16_t>(logon_minute));
  set_caller_field(PcboardSysFields::minutes_allowed, static_cast<std::int16_t>(minutes_allowed));
  set_caller_field(PcboardSysFields::conference_minutes, 0);
  set_caller_field(PcboardSysFields::credit_minutes, 0);
  set_caller_field(PcboardSysFields::minutes_adjust, 0);
}

void schedule_event(std::string_view time, int cutoff, bool no_reduction = false) {
  set_pcboard_dat(&PcboardDat::event_active, true);
  set_pcboard_dat(&PcboardDat::event_time, time);
  set_pcboard_dat(&PcboardDat::event_cutoff_minutes, static_cast<std::int16_t>(cutoff));
  set_pcboard_dat(&PcboardDat::event_no_reduction, no_reduction);
}

class TimeLimits : public ::testing::Test {
 protected:
  void set_clock(int hour, int minute) { door.set_time(hour, minute, 0); }
  bool screen_shows(std::string_view text) const { return door.screen_contains(text); }
  test_support::LocalDoor door;
};

TEST_F(TimeLimits, MinutesUsedAndLeftWrapAtMidnight) {
  set_clock(0, 15);
  log_on(1430, 60);
  // 0:15 is minute 15, and 15 - 1430 + 1440 = 25 minutes used, which leaves 35 of 60.
  EXPECT_EQ(kit::session::minutes_used(), 25);
  EXPECT_EQ(kit::session::time_left(), 35);
  // time_left also stores its result in the caller's record.
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::minutes_left), 35);

  // Every term of the allowance counts.
  set_caller_field(PcboardSysFields::conference_minutes, 10);
  set_caller_field(PcboardSysFields::credit_minutes, -5);
  set_caller_field(PcboardSysFields::minutes_adjust, 3);
  // 60 + 10 - 5 + 3 = 68 minutes allowed, less the 25 used.
  EXPECT_EQ(kit::session::time_left(), 43);
}

TEST_F(TimeLimits, MinutesToCutoff) {
  // In the first case the cut-off is 120 - 5 = 115 and the clock stands at 100, leaving 15. In the
  // second the event at 60 lies before the log-on at 1380, so a day is added: 1500 - 1410 = 90. In
  // the last, midnight lies before the log-on at 60 and moves to 1440, which is 1350 minutes after
  // 1:30.
  struct Case {
    const char* event_time;
    int cutoff, logon_minute, hour, minute;
    int expected;
  };
  const Case cases[] = {
      {"02:00", 5, 60, 1, 40, 15},
      // An event before the log-on is on the next day.
      {"01:00", 0, 23 * 60, 23, 30, 90},
      // So is a time after midnight when the log-on was before it.
      {"01:00", 10, 23 * 60, 0, 30, 20},
      // Each part is read as a number, leading blanks and all.
      {" 2: 0", 5, 60, 1, 40, 15},
      // A time that is not a number counts as midnight.
      {"xx:yy", 0, 60, 1, 30, 1350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event_time);
    set_clock(c.hour, c.minute);
    log_on(c.logon_minute, 60);
    schedule_event(c.event_time, c.cutoff);
    EXPECT_EQ(kit::session::minutes_to_cutoff(), c.expected);
  }
  set_pcboard_dat(&PcboardDat::event_active, false);
  // Without an active event the answer is 9999, more than a day has minutes.
  EXPECT_EQ(kit::session::minutes_to_cutoff(), 9999);
}

TEST_F(TimeLimits, EventReducesTheTimeAndSaysSoOnce) {
  set_clock(1, 40);
  log_on(60, 75);  // 35 minutes left
  schedule_event("02:00", 5);

  EXPECT_TRUE(kit::session::event_check(1));
  EXPECT_TRUE(
      screen_shows("Time limit reduced from (35) because an event is scheduled in 15 minutes."));
  EXPECT_EQ(kit::session::time_left(), 15);
  EXPECT_FALSE(kit::session::time_limits().event_warning_due);

  // Added time is taken back to the cut-off, without a second message.
  set_caller_field(PcboardSysFields::credit_minutes, 20);
  set_clock(1, 41);
  kit::session::event_check(1);
  // The credit would make it 15 + 20 - 1 = 34 minutes, but the cut-off at 1:55 is 14 minutes away.
  EXPECT_EQ(kit::session::time_left(), 14);
}

TEST_F(TimeLimits, ReductionPastTheCutoffSaysNoMinutesAreLeft) {
  set_clock(1, 57);
  log_on(60, 75);
  schedule_event("02:00", 5);
  EXPECT_TRUE(kit::session::event_check(1));
  // The cut-off at 1:55 passed two minutes ago. The message shows 0 in place of a negative number,
  // while time_left keeps the -2.
  EXPECT_TRUE(
      screen_shows("Time limit reduced from (18) because an event is scheduled in 0 minutes."));
  EXPECT_EQ(kit::session::time_left(), -2);
}

TEST_F(TimeLimits, NoReductionSwitchKeepsTheTimeButTheEventStillComes) {
  set_clock(1, 40);
  log_on(60, 75);
  schedule_event("02:00", 5, true);
  EXPECT_TRUE(kit::session::event_check(1));
  EXPECT_EQ(kit::session::time_left(), 35);
  EXPECT_FALSE(screen_shows("Time limit reduced"));

  EXPECT_FALSE(kit::session::event_check(0));
  set_clock(2, 0);
  EXPECT_TRUE(kit::session::event_check(0));
}

TEST_F(TimeLimits, WithoutAnEventNothingChanges) {
  set_clock(1, 40);
  log_on(60, 75);
  EXPECT_FALSE(kit::session::event_check(1));
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::conference_minutes), 0);
}

TEST_F(TimeLimits, TimeLimitEndsTheSessionOnlyInEnforcedRunModes) {
  struct Case {
    char run_mode;
    bool chat_active;
    int minutes_allowed;
    bool ends;
  };
  const Case cases[] = {
      {'-', false, 10, true},  {'N', false, 10, true}, {'K', false, 10, false},
      {'R', false, 10, false}, {'-', true, 10, false}, {'-', false, 61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.run_mode) + " allowed " + std::to_string(c.minutes_allowed));
    set_clock(1, 0);
    // An hour has been used, so an allowance of 10 is long gone, while 61 leaves one minute.
    log_on(0, c.minutes_allowed);
    kit::session::set_environment(&kit::session::DoorEnvironment::run_mode, c.run_mode);
    const auto& keys = kit::terminal::key_input();
    // Clears the ending mark of the case before; keys refers to the shared state and sees the
    // change.
    kit::terminal::key_input_init();
    kit::terminal::set_chat_active(c.chat_active);
    kit::session::check_time_limit();
    EXPECT_EQ(keys.session_ending, c.ends);
  }
  EXPECT_TRUE(screen_shows("Time Limit Exceeded!"));
}

TEST_F(TimeLimits, AdjustTimeCountsWholeMinutesTowardZero) {
  // The seconds are divided by 60 and the rest is dropped, so -150 takes off 2 minutes, not 3, and
  // 59 either way changes nothing.
  struct Case {
    std::int32_t seconds;
    int credit;
  };
  const Case cases[] = {{-150, -2}, {59, 0}, {-59, 0}, {300, 5}, {-300, -5}, {61, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    set_caller_field(PcboardSysFields::credit_minutes, 0);
    kit::session::adjust_time(c.seconds);
    EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::credit_minutes), c.credit);
  }
}

TEST_F(TimeLimits, AddedTimeNeverReachesPastTheCutoff) {
  set_clock(1, 40);
  log_on(60, 75);
  schedule_event("02:00", 5);
  kit::session::event_check(1);
  kit::session::adjust_time(300);
  // The check cut 35 minutes to 15, and the 300 seconds would make that 20, past the cut-off.
  EXPECT_EQ(kit::session::time_left(), 15);
}

TEST_F(TimeLimits, KbytesLeft) {
  // MBF doubles: exponent byte last; 0 is zero.
  constexpr std::array<std::uint8_t, 8> none{};
  // In this format the exponent byte is biased by 128 and the mantissa starts at one half, so
  // 0x8C, or 140, means 0.5 * 2^12 = 2048. The top bit of the byte before it is the sign.
  constexpr std::array<std::uint8_t, 8> bytes_2048{0, 0, 0, 0, 0, 0, 0x00, 0x8C};
  constexpr std::array<std::uint8_t, 8> bytes_1m{0, 0, 0, 0, 0, 0, 0x00, 0x95};
  // -2147483648: a damaged record, at the far end of 32 bits.
  constexpr std::array<std::uint8_t, 8> bytes_minus_2g{0, 0, 0, 0, 0, 0, 0x80, 0xA0};
  struct Case {
    std::int16_t daily_kbytes;
    std::uint16_t credit;
    const std::array<std::uint8_t, 8>* used;
    std::uint16_t expected;
  };
  // Bytes used are turned into kbytes of 1024 and taken from the daily allowance, then the credit
  // is added: 100 - 2 + 20 = 118. An allowance of 32767 stands for no limit. The sums need more
  // than 16 bits: 32767 + 40000 = 72767 is held at 65535, and so is the large sum that a negative
  // count of used bytes gives.
  const Case cases[] = {
      {100, 0, &none, 100},
      {100, 0, &bytes_2048, 98},
      {100, 20, &bytes_2048, 118},
      {100, 0, &bytes_1m, 0},         // more used than allowed
      {32767, 10, &bytes_1m, 32777},  // unlimited: what was used does not count
      {32767, 40000, &none, 65535},   // at most 65535
      {100, 0, &bytes_minus_2g, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    set_caller_field(PcboardSysFields::daily_kbytes, c.daily_kbytes);
    kit::session::set_user_field(UserFields::kbytes_credit, c.credit);
    kit::session::set_user_field(UserFields::daily_bytes, *c.used);
    EXPECT_EQ(kit::session::kbytes_left(), c.expected);
  }
}

}  // namespace
