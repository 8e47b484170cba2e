#include "platform/idle.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

// A source over a pipe: its bytes are input, and a held byte turns into input at a deadline.
struct PipeSource {
  int ends[2] = {-1, -1};
  int taken = 0;
  int sleeps = 0;
  IdleClock::time_point held_until = IdleClock::time_point::max();
};
PipeSource pipe_source;

const IdleSource pipe_idle_source{
    [] { return pipe_source.ends[0]; }, [] { ++pipe_source.sleeps; },
    [] { return pipe_source.held_until; },
    [] {
      char byte = 0;
      if (IdleClock::now() >= pipe_source.held_until) {
        pipe_source.held_until = IdleClock::time_point::max();
        return true;
      }
      if (read(pipe_source.ends[0], &byte, 1) != 1) return false;
      ++pipe_source.taken;
      return byte != '-';  // a byte the source keeps to itself does not end the wait
    }};

TEST(Idle, RegisteredSourcesEndTheWaitWithTheirInput) {
  ASSERT_EQ(pipe(pipe_source.ends), 0);
  idle_add_source(&pipe_idle_source);
  idle_add_source(&pipe_idle_source);  // once only

  ASSERT_EQ(write(pipe_source.ends[1], "-k", 2), 2);
  EXPECT_EQ(idle_until(IdleClock::now() + 60s), IdleWake::input);
  EXPECT_EQ(pipe_source.taken, 2);
  EXPECT_EQ(pipe_source.sleeps, 1);

  // Its own deadline ends the wait before the wait's.
  pipe_source.held_until = IdleClock::now() + 20ms;
  EXPECT_EQ(idle_until(IdleClock::now() + 60s), IdleWake::input);
  idle_before_sleeping();
  EXPECT_EQ(pipe_source.sleeps, 3);

  idle_remove_source(&pipe_idle_source);
  ASSERT_EQ(write(pipe_source.ends[1], "k", 1), 1);
  EXPECT_EQ(idle_until(IdleClock::now() + 20ms), IdleWake::deadline);
  EXPECT_EQ(pipe_source.sleeps, 3);
  close(pipe_source.ends[0]);
  close(pipe_source.ends[1]);
}

}  // namespace
}  // namespace platform
