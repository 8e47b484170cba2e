#include "kit/terminal/serial_port.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"

namespace kit::terminal {
namespace {

struct EnvironmentSetting {
  const char* name;
  const char* value;  // null: unset
};

void set_environment(std::initializer_list<EnvironmentSetting> settings) {
  for (const EnvironmentSetting& s : settings) {
    if (s.value == nullptr)
      unsetenv(s.name);
    else
      setenv(s.name, s.value, 1);
  }
}

TEST(SerialPortTest, PortAddressFromEnvironmentOrTables) {
  struct Case {
    std::uint16_t port;
    const char* combase;
    const char* comirq;
    std::uint16_t found_port, base, irq, vector, mask;
  } cases[] = {
      {1, nullptr, nullptr, 1, 0x3F8, 4, 12, 16},
      {2, nullptr, nullptr, 2, 0x2F8, 3, 11, 8},
      {7, nullptr, nullptr, 7, 0x2E8, 5, 13, 32},
      {1, "760", "3", 1, 0x2F8, 3, 11, 8},
      {1, "3F8", nullptr, 1, 38, 4, 12, 16},  // decimal digits only
      {1, "port 1000", "irq 5", 1, 1000, 5, 13, 32},
      {5, nullptr, nullptr, 0, 0, 0, 0, 0},  // no default for ports 5 and 6
      {5, "1016", "4", 5, 0x3F8, 4, 12, 16},
      {3, nullptr, "9", 0, 0, 0, 0, 0},  // beyond the first interrupt controller
      {9, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    serial_port_init();
    set_environment({{"COMBASE", c.combase}, {"COMIRQ", c.comirq}});
    serial_port().port_number = c.port;
    locate_port();
    const SerialPortState& port = serial_port();
    EXPECT_EQ(port.port_number, c.found_port) << c.port;
    if (c.found_port == 0) continue;
    EXPECT_EQ(port.base_address, c.base);
    EXPECT_EQ(port.irq, c.irq);
    EXPECT_EQ(port.vector, c.vector);
    EXPECT_EQ(port.mask_bit, c.mask);
  }
  set_environment({{"COMBASE", nullptr}, {"COMIRQ", nullptr}});
}

TEST(SerialPortTest, WithoutAPortNothingMoves) {
  for (bool bios : {true, false}) {
    serial_port_init();
    kit::session::clear_pcboard_sys();  // a local caller
    kit::session::door_environment().use_bios_port = bios;
    serial_port().port_number = 2;
    port_open();
    EXPECT_EQ(serial_port().port_number, 0);
    send_to_port("hello");
    EXPECT_TRUE(serial_port().transmit_queue.empty());
    EXPECT_FALSE(byte_waiting());
    EXPECT_FALSE(has_carrier());
    EXPECT_EQ(receive_byte(), bios ? 227 : 0);
    drain_output();
    port_close();
    EXPECT_TRUE(kit::session::door_environment().use_bios_port);
  }
}

TEST(SerialPortTest, QueuePositionsWrapFrom3000To1) {
  ByteQueue queue;
  for (int i = 0; i < 2999; ++i) ASSERT_TRUE(queue.put(1));
  for (int i = 0; i < 2999; ++i) queue.take();
  EXPECT_EQ(queue.in_position, 3000);
  EXPECT_TRUE(queue.put('a'));
  EXPECT_TRUE(queue.put('b'));
  EXPECT_EQ(queue.in_position, 2);
  EXPECT_EQ(queue.take(), 'a');
  EXPECT_EQ(queue.out_position, 1);
  EXPECT_EQ(queue.take(), 'b');
  EXPECT_TRUE(queue.empty());

  queue.reset();
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(queue.put(static_cast<std::uint8_t>(i)));
  EXPECT_FALSE(queue.put(99));  // a full queue drops the byte
  EXPECT_EQ(queue.count, 3000);
  EXPECT_EQ(queue.take(), 0);
}

}  // namespace
}  // namespace kit::terminal
