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

// Where two cards overlap, the one plugged in first answers. A value a card publishes for one of
// its addresses answers reads there without a call to it, until the card takes it back or a card
// is plugged in or out; a card cannot publish where another answers.
TEST(PortBusTest, AReadReachesTheFirstCardOrWhatItPublished) {
  class Card final : public PortDevice {
   public:
    explicit Card(std::uint8_t value) : value_(value) {}
    std::uint8_t read_register(std::uint16_t offset) override {
      ++reads;
      return static_cast<std::uint8_t>(value_ + offset);
    }
    void write_register(std::uint16_t, std::uint8_t) override {}
    int reads = 0;

   private:
    std::uint8_t value_;
  } first(0x10), second(0x40);
  port_plug(0x1000, 2, first);
  port_plug(0x0ffc, 8, second);
  {
    const PortBusLock bus;
    EXPECT_EQ(port_in(0x1001), 0x11);
    EXPECT_EQ(port_in(0x0ffd), 0x41);
    port_bus::publish(first, 0x1001, 0x99);
    port_bus::publish(first, 0x0ffd, 0x99);  // the second's address
    EXPECT_EQ(port_in(0x1001), 0x99);
    EXPECT_EQ(port_in(0x0ffd), 0x41);
    EXPECT_EQ(first.reads, 1);
    port_bus::publish(first, 0x1001, -1);
    EXPECT_EQ(port_in(0x1001), 0x11);
    port_bus::publish(first, 0x1001, 0);
    EXPECT_EQ(port_in(0x1001), 0);
    EXPECT_EQ(first.reads, 2);
  }
  port_unplug(first);
  {
    const PortBusLock bus;
    EXPECT_EQ(port_in(0x1001), 0x45);  // the second's register 5, nothing published
  }
  port_unplug(second);
  const PortBusLock bus;
  EXPECT_EQ(port_in(0x1001), 0xff);
}

}  // namespace
}  // namespace platform
