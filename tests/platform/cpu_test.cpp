#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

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

TEST(CpuTest, WaitingForAnotherHandlesRecordLockLetsInterruptsRun) {
  test_support::TempDir dir;
  const std::string name = dir.path() + "/NODES.DAT";
  const std::uint16_t ours = dos_create(name, 0).ax;
  const std::uint16_t theirs = dos_open(name, open_mode::read_write | open_mode::deny_none).ax;
  ASSERT_TRUE(dos_lock(theirs, 0, 53).ok());
  cpu_start();
  {
    // Only the interrupt routine lets the other lock go: the main line's wait must give it the CPU.
    std::thread line([&] {
      while (!run_interrupt([&] { dos_unlock(theirs, 0, 53); })) std::this_thread::yield();
    });
    EXPECT_TRUE(dos_lock_wait(ours, 0, 53).ok());
    line.join();
  }
  cpu_stop();
  dos_close(theirs);
  dos_close(ours);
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
