#include "platform/idle.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

int releases = 0;
int acquires = 0;

TEST(Idle, DeadlinesWakeUpsAndTheCpuLock) {
  // A deadline in the past returns at once.
  EXPECT_EQ(idle_until(IdleClock::now() - 1s), IdleWake::deadline);
  const auto start = IdleClock::now();
  EXPECT_EQ(idle_until(start + 20ms), IdleWake::deadline);
  EXPECT_GE(IdleClock::now(), start + 20ms);

  // A wake-up given before the wait ends it at once, and only once.
  idle_wake();
  EXPECT_EQ(idle_until(IdleClock::time_point::max()), IdleWake::event);
  EXPECT_EQ(idle_until(IdleClock::now()), IdleWake::deadline);

  // From another thread, while the wait sleeps with the CPU given up.
  idle_set_lock_hooks([] { ++releases; }, [] { ++acquires; });
  std::thread waker([] {
    std::this_thread::sleep_for(20ms);
    idle_wake();
  });
  EXPECT_EQ(idle_until(IdleClock::now() + 60s), IdleWake::event);
  waker.join();
  idle_set_lock_hooks(nullptr, nullptr);
  EXPECT_GE(releases, 1);
  EXPECT_EQ(releases, acquires);
}

}  // namespace
}  // namespace platform
