#include "platform/port_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The bus lock keeps threads out of each other's turns, whether the one that finds it taken gets
// it by spinning (short turns) or has to sleep until it is given back (a turn longer than the
// spin), and a lock taken inside another one of the same thread costs nothing and lets nothing go.
TEST(PortBusLockTest, KeepsThreadsOutOfEachOthersTurns) {
  constexpr int threads = 4;
  constexpr int turns = 20000;
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&counter, t] {
      for (int i = 0; i < turns; ++i) {
        const PortBusLock bus;
        const long seen = counter;
        // Now and then a turn outlasts any spin, so that the others sleep for it.
        if (i % 5000 == t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
          const PortBusLock inner;
          counter = seen + 1;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(counter, long{threads} * turns);
}

}  // namespace
}  // namespace platform
