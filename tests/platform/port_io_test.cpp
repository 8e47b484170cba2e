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

// A card answers for itself unless one plugged in before it answers at one of its addresses:
// only then does a run of accesses to it go through the bus one by one.
TEST(PortBusTest, ACardAnswersAllItsAddressesUnlessAnEarlierOneCoversSome) {
  class Card final : public PortDevice {
   public:
    std::uint8_t read_register(std::uint16_t) override { return 0; }
    void write_register(std::uint16_t, std::uint8_t) override {}
  } first, second;
  const auto answering = [](std::uint16_t base, std::uint16_t count) -> PortDevice* {
    const port_bus::Slot* slot = port_bus::card_answering(base, count);
    return slot ? slot->device : nullptr;
  };
  port_plug(0x1000, 2, first);
  port_plug(0x0ffc, 8, second);
  {
    const PortBusLock bus;
    EXPECT_EQ(answering(0x1000, 2), &first);
    EXPECT_EQ(answering(0x0ffc, 8), nullptr);
    EXPECT_EQ(answering(0x1000, 3), nullptr);  // past the first's end
  }
  port_unplug(first);
  {
    const PortBusLock bus;
    EXPECT_EQ(answering(0x0ffc, 8), &second);
  }
  port_unplug(second);
  const PortBusLock bus;
  EXPECT_EQ(answering(0x0ffc, 8), nullptr);
}

}  // namespace
}  // namespace platform
