#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

// An interrupt thread that keeps raising its line until the routine has run once.
struct InterruptLine {
  std::atomic<int> attempts{0};
  std::atomic<bool> ran{false};
  std::thread thread{[this] {
    while (!run_interrupt([this] {
      EXPECT_FALSE(interrupts_enabled());  // the routine runs with the flag cleared
      ran = true;
    }))
      ++attempts;
  }};
  ~InterruptLine() { thread.join(); }
};

TEST(CpuTest, InterruptRunsOnlyWhenTheMainLineLetsIt) {
  cpu_start();
  {
    InterruptLine line;
    {
      InterruptsDisabled off;
      // The main line waits with interrupts off: the interrupt gets the CPU but may not run.
      CpuReleased waiting;
      while (line.attempts < 3) std::this_thread::yield();
      EXPECT_FALSE(line.ran);
    }
    // The flag is back; the interrupt runs as soon as the CPU is free again.
    EXPECT_TRUE(interrupts_enabled());
    CpuReleased waiting;
    while (!line.ran) std::this_thread::yield();
  }
  EXPECT_TRUE(interrupts_enabled());
  cpu_stop();
}

TEST(CpuTest, GuardsRestoreTheFlagAsFound) {
  {
    InterruptsDisabled outer;
    {
      InterruptsDisabled inner;
      EXPECT_FALSE(interrupts_enabled());
    }
    EXPECT_FALSE(interrupts_enabled());
  }
  EXPECT_TRUE(interrupts_enabled());
}

}  // namespace
}  // namespace platform
