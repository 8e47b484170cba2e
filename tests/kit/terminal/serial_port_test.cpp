#include "kit/terminal/serial_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kit/display/display_files.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "platform/console/scan_codes.h"
#include "platform/cpu.h"
#include "platform/port_io.h"
#include "tests/support/local_door.h"
#include "tests/support/pty_screen.h"
#include "util/counters.h"

using kit::session::PcboardSysFields;

namespace kit::terminal {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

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
      {9, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  kit::session::set_use_bios_port(false);  // the interrupt driver, which COMIRQ is for
  for (const Case& c : cases) {
    serial_port_init();
    set_environment({{"COMBASE", c.combase}, {"COMIRQ", c.comirq}});
    configure_port(c.port, false, false);
    locate_port();
    const SerialPortState& port = serial_port();
    EXPECT_EQ(port.port_number, c.found_port) << c.port;
    if (c.found_port == 0) continue;
    EXPECT_EQ(port.base_address, c.base);
    EXPECT_EQ(port.irq, c.irq);
    EXPECT_EQ(port.vector, c.vector);
    EXPECT_EQ(port.mask_bit, c.mask);
  }
  // The BIOS driver polls the UART: it keeps the port's own IRQ, whatever COMIRQ says.
  kit::session::set_use_bios_port(true);
  serial_port_init();
  set_environment({{"COMIRQ", "10"}});
  configure_port(1, false, false);
  locate_port();
  EXPECT_EQ(serial_port().port_number, 1);
  EXPECT_EQ(serial_port().irq, 4);
  set_environment({{"COMBASE", nullptr}, {"COMIRQ", nullptr}});
}

TEST(SerialPortTest, WithoutAPortNothingMoves) {
  for (bool bios : {true, false}) {
    serial_port_init();
    kit::session::clear_pcboard_sys();  // a local caller
    kit::session::set_use_bios_port(bios);
    configure_port(2, false, false);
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

// A caller on COM1, whose line is a socket pair: the door's end is the emulated card's line, the
// caller's end is read and written here.
class SerialLine : public ::testing::Test {
 public:
  ~SerialLine() override {
    close_line();
    set_environment({{"TESCOM1", nullptr}, {"COMBASE", nullptr}, {"COMIRQ", nullptr}});
  }

  // Opens COM1 with the interrupt driver, or the BIOS driver; options follow the line's name.
  void open(bool bios, std::string_view options = "") {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    door_end_ = ends[0];
    caller_ = std::make_unique<test_support::ScreenLine>(ends[1]);
    set_environment(
        {{"TESCOM1", ("fd:" + std::to_string(door_end_) + std::string(options)).c_str()}});
    session::set_pcboard_sys(&session::PcboardSysState::local_caller, false);
    session::set_use_bios_port(bios);
    configure_port(1, serial_port().cts_ignored, serial_port().seven_bit_input);
    port_open();
  }

  // Closes the port; the door's end of the socket is still open, as the board would find it.
  void close_line() {
    port_close();
    if (door_end_ >= 0) close(door_end_);
    door_end_ = -1;
  }

  // Gives the line time until the condition holds (the main line sleeps meanwhile, so the card's
  // interrupts come through); false after five seconds.
  static bool settle(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      util::give_up_time();
    }
    return true;
  }

  // The bytes the caller typed, as the door reads them.
  std::string keys_after(std::string_view typed, std::size_t expected) {
    caller_->type(typed);
    // What was typed reaches the port before the door reads: a Ctrl-K acts on what came before.
    if (!typed.empty()) util::delay_ms(50);
    std::string keys;
    settle([&] {
      while (byte_waiting()) keys += static_cast<char>(receive_byte());
      return keys.size() >= expected;
    });
    return keys;
  }

  // What the caller has received so far, waiting until it is at least `size` bytes. The door
  // waits meanwhile, so the card's interrupts come through.
  const std::string& received(std::size_t size) {
    platform::CpuReleased waiting;
    caller_->wait_until([&](const auto&) { return caller_->output().size() >= size; }, 5s);
    return caller_->output();
  }

  // Holds output with the caller's Ctrl-S and queues count bytes behind it.
  void hold_output(std::size_t count) {
    send_to_port("");
    caller_->type("\x13");
    ASSERT_TRUE(settle([] { return serial_port().paused; }));
    while (count > 0) {
      const std::size_t n = std::min<std::size_t>(count, 255);
      send_to_port(std::string(n, 'q'));
      count -= n;
    }
  }

  test_support::LocalDoor door_;
  int door_end_ = -1;
  std::unique_ptr<test_support::ScreenLine> caller_;
};

// A display file of 40 lines for a caller with a page length of 23: a telnet client's report of a
// window of 80 x 14 brings "More:" after 13 lines, before the first has scrolled off; without a
// report the page length stands.
TEST_F(SerialLine, CallersShorterWindowBringsMoreBeforeTheTextScrollsOff) {
  std::string file;
  for (int line = 1; line <= 40; ++line) file += "Line " + std::to_string(line) + "\r\n";
  door_.board().write("LONG", file);
  session::set_user_field(session::UserFields::page_length, 23);
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "80 x 14 reported" : "no report");
    open(false, ",telnet");
    if (reported) {
      caller_->type("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x0e\xff\xf0"sv);
      ASSERT_TRUE(settle([] { return caller_window_rows() == 14; }));
    }
    reset_line_counter(1);
    caller_->type("n\r");  // the answer to the first "More:"
    display::show_display_file(door_.board().path("LONG"));
    drain_output();
    {
      platform::CpuReleased waiting;
      caller_->wait_until(
          [&](const auto&) { return caller_->output().find("More:") != std::string::npos; }, 5s);
    }
    const std::string& shown = caller_->output();
    const std::size_t more = shown.find("More:");
    ASSERT_NE(more, std::string::npos);
    const std::string before = shown.substr(0, more);
    const int last = reported ? 13 : 23;
    EXPECT_NE(before.find("Line " + std::to_string(last) + "\r\n"), std::string::npos);
    EXPECT_EQ(before.find("Line " + std::to_string(last + 1) + "\r\n"), std::string::npos);
    close_line();
  }
}

TEST_F(SerialLine, ReceivedBytesAsEachDriverDeliversThem) {
  struct Case {
    bool bios;
    bool seven_bit;
    std::string typed;
    std::string keys;
  } cases[] = {
      {false, false,
       "ab\xE3"
       "c",
       "abc"},  // the session-over code is dropped
      {true, false,
       "ab\xE3"
       "c",
       "ab\xE3"
       "c"},                            // the BIOS driver passes it on
      {false, true, "\xC1\x42", "AB"},  // 7-bit input
      {true, true, "\xC1\x42", "\xC1\x42"},
      {false, false,
       "ab\x0b"
       "c",
       "c"},  // Ctrl-K drops what came before and itself
      {true, false,
       "ab\x0b"
       "c",
       "ab\x0b"
       "c"},
      {true, false, "\x13x", "\x13x"},  // no pause with the BIOS driver
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open(c.bios);
    configure_port(serial_port().port_number, serial_port().cts_ignored, c.seven_bit);
    send_to_port("");  // the stop character is Ctrl-S again
    EXPECT_EQ(keys_after(c.typed, c.keys.size()), c.keys);
    EXPECT_TRUE(has_carrier());
    close_line();
  }
}

TEST_F(SerialLine, CtrlSPausesOutputAndTheNextByteResumesItAndIsLost) {
  open(false);
  hold_output(0);
  send_to_port("hello");
  caller_->pump(200ms);
  EXPECT_EQ(caller_->output(), "");
  caller_->type("x");
  EXPECT_EQ(received(5), "hello");
  EXPECT_FALSE(serial_port().paused);
  EXPECT_FALSE(byte_waiting());

  // At a prompt (stop character 255) a Ctrl-S is a key, and so is a byte 255.
  pass_stop_character();
  EXPECT_EQ(keys_after("\x13\xFF", 2), "\x13\xFF");
  EXPECT_FALSE(serial_port().paused);
}

TEST_F(SerialLine, CtrlKFromTheCallerEmptiesBothQueues) {
  open(false);
  // The caller's side takes nothing: the socket and the card's buffer fill, the queue holds the
  // rest.
  const std::string filler(4096, 'f');
  while (send(door_end_, filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
  }
  const auto& queue = serial_port().transmit_queue;
  for (int i = 0; i < 100 && queue.count < 2000; ++i) {
    while (queue.count < 2000) send_to_port(std::string(255, 'q'));
    util::delay_ms(50);  // the line takes what it can
  }
  ASSERT_GE(queue.count, 2000);
  caller_->type("ab");
  ASSERT_TRUE(settle([] { return serial_port().receive_queue.count == 2; }));
  caller_->type("\x0b");
  ASSERT_TRUE(settle([] { return serial_port().transmit_queue.empty(); }));
  EXPECT_TRUE(serial_port().receive_queue.empty());
  EXPECT_EQ(output().line_counter, line_counter_ctrl_k);
}

TEST_F(SerialLine, ABurstBeyondTheReceiveQueueWaitsOnTheLineWhileRtsIsOff) {
  open(false);
  std::string burst;
  for (std::size_t i = 0; i < queue_size + 2000; ++i) burst += static_cast<char>('a' + i % 26);
  caller_->type(burst);
  ASSERT_TRUE(settle([] { return serial_port().receive_held; }));
  util::delay_ms(100);
  // RTS is off and the rest stays in the socket; nothing is dropped.
  EXPECT_LT(serial_port().receive_queue.count, queue_size);
  EXPECT_EQ(platform::port_in(0x3F8 + 4) & 0x02, 0);
  EXPECT_EQ(keys_after("", burst.size()), burst);
  EXPECT_FALSE(serial_port().receive_held);
  EXPECT_EQ(platform::port_in(0x3F8 + 4) & 0x02, 0x02);
}

TEST_F(SerialLine, QueueingWaitsForRoomOnlyAbove2700Bytes) {
  open(false);
  hold_output(2700);
  send_to_port(std::string(255, 'a'));  // 2700 queued: no wait, and the text fits
  EXPECT_EQ(serial_port().transmit_queue.count, 2955);

  // Above 2700 the text waits for the line to take the queue down to 2400.
  std::atomic<bool> resumed = false;
  std::thread caller([&] {
    std::this_thread::sleep_for(200ms);
    resumed = true;
    caller_->type("x");
  });
  send_to_port("after");
  EXPECT_TRUE(resumed);
  caller.join();
  const std::string& bytes = received(2955 + 5);
  EXPECT_EQ(bytes, std::string(2700, 'q') + std::string(255, 'a') + "after");
}

TEST_F(SerialLine, ClosingDrainsTheQueue) {
  open(false);
  hold_output(2800);
  std::atomic<bool> resumed = false;
  std::thread caller([&] {
    std::this_thread::sleep_for(200ms);
    resumed = true;
    caller_->type("x");
  });
  port_close();
  EXPECT_TRUE(resumed);
  caller.join();
  EXPECT_EQ(received(2800), std::string(2800, 'q'));
}

TEST_F(SerialLine, HeldOutputWaitEndsOnCarrierLossOrWhenTheEndedSessionsLineTakesNothing) {
  struct Case {
    const char* name;
    std::function<void(SerialLine&)> meanwhile;
    bool session_ends;
  } cases[] = {
      {"the sysop's Ctrl-K", [](SerialLine& t) { t.door_.press('\x0b'); }, false},
      {"the sysop takes the caller's time (Down)",
       [](SerialLine& t) {
         session::set_caller_field(PcboardSysFields::minutes_allowed, 5);
         session::set_caller_field(PcboardSysFields::minutes_left, 5);
         t.door_.press_extended(platform::scan::down);
       },
       true},
      {"the caller's time used up",
       [](SerialLine&) { session::set_caller_field(PcboardSysFields::minutes_allowed, 0); }, true},
      // The UART shows the hang-up before the wait: while the clock steps a second at every
      // sleep, the caller's two hours could run out before the card's thread has taken the
      // hang-up from the socket.
      {"the caller hanging up",
       [](SerialLine& t) {
         t.caller_.reset();
         ASSERT_TRUE(settle([] { return !has_carrier(); }));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    key_input_init();
    session::set_caller_field(PcboardSysFields::minutes_allowed, 120);
    session::set_caller_field(PcboardSysFields::credit_minutes, 0);
    open(false);
    hold_output(2800);
    c.meanwhile(*this);
    // An ended session's wait lasts until the line has taken nothing for a while.
    door_.step_clock_while_sleeping();
    const int start = door_.seconds();
    drain_output();  // returns: the wait gave up, or the queue was emptied
    EXPECT_EQ(key_input().session_ending, c.session_ends);
    if (c.session_ends) {
      EXPECT_GE(door_.seconds() - start, output_stall_seconds);
    }
    close_line();
  }
}

TEST_F(SerialLine, AfterTheSessionEndsACallerWhoReadsOnGetsEverything) {
  open(false);
  hold_output(2800);
  end_session();
  std::thread caller([&] {
    std::this_thread::sleep_for(200ms);
    caller_->type("x");
  });
  drain_output();
  caller.join();
  EXPECT_TRUE(serial_port().transmit_queue.empty());
  EXPECT_EQ(received(2800), std::string(2800, 'q'));
  // Once the line has taken nothing for a while, later waits give up at once.
  hold_output(2800);
  door_.step_clock_while_sleeping();
  const int start = door_.seconds();
  drain_output();
  EXPECT_GE(door_.seconds() - start, output_stall_seconds);
  const int second_start = door_.seconds();
  send_to_port(std::string(255, 'r'));
  drain_output();
  EXPECT_EQ(door_.seconds(), second_start);
}

TEST_F(SerialLine, SendingWaitsForClearToSendAndBytesWithLineErrorsAreDropped) {
  open(false);
  // The UART's loop-back ties RTS to CTS and OUT2 to the carrier, and keeps its interrupt from
  // the 8259: only the main line's service steps move bytes, and what is sent comes back.
  constexpr std::uint16_t data = 0x3F8, modem_control = 0x3F8 + 4;
  constexpr std::uint8_t loop = 0x10, out2 = 0x08, rts = 0x02, dtr = 0x01;
  platform::port_out(modem_control, loop | out2 | dtr);
  send_to_port("x");
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(byte_waiting());
  EXPECT_EQ(serial_port().transmit_queue.count, 1);  // CTS is low

  // Seventeen bytes into the 16-byte FIFO: the last is lost and the overrun is flagged, so the
  // byte read with it is dropped too.
  for (char c = 'a'; c <= 'q'; ++c) platform::port_out(data, static_cast<std::uint8_t>(c));
  EXPECT_EQ(keys_after("", 15), "bcdefghijklmnop");

  // Sent, the byte waits in the receiver: the driver reads it at its next step with something to
  // send, or at an interrupt.
  configure_port(serial_port().port_number, true, serial_port().seven_bit_input);
  byte_waiting();
  EXPECT_TRUE(serial_port().transmit_queue.empty());
  EXPECT_EQ(platform::port_in(data), 'x');
  configure_port(serial_port().port_number, false, serial_port().seven_bit_input);
  platform::port_out(modem_control, loop | out2 | dtr | rts);
  send_to_port("y");
  EXPECT_TRUE(serial_port().transmit_queue.empty());
  EXPECT_EQ(platform::port_in(data), 'y');
}

TEST_F(SerialLine, BiosDriverSendsAtOnceWithoutAQueue) {
  open(true);
  send_to_port("hello");
  EXPECT_TRUE(serial_port().transmit_queue.empty());
  EXPECT_EQ(received(5), "hello");
  drop_dtr();  // hangs the socket up
  EXPECT_TRUE(caller_->wait_closed(5s));
  EXPECT_TRUE(settle([] { return !has_carrier(); }));
  EXPECT_EQ(receive_byte(), 227);
}

TEST_F(SerialLine, CarrierLossWhileWaitingForAByteGives227) {
  open(false);
  caller_.reset();
  EXPECT_EQ(receive_byte(), 227);
  EXPECT_FALSE(has_carrier());
}

TEST_F(SerialLine, PortTakenOverAndGivenBackAsFound) {
  set_environment({{"COMBASE", "760"}, {"COMIRQ", "3"}});
  platform::port_out(0x21, 0xFF);
  const platform::InterruptVector before = platform::dos_get_vector(11);
  open(false);
  EXPECT_EQ(serial_port().base_address, 0x2F8);
  EXPECT_NE(platform::dos_get_vector(11).routine, before.routine);
  EXPECT_EQ(platform::port_in(0x21), 0xFF & ~8);         // only IRQ 3 let through
  EXPECT_EQ(platform::port_in(0x2F8 + 4) & 0x0B, 0x0B);  // DTR, RTS, OUT2
  EXPECT_EQ(platform::port_in(0x2F8 + 1), 0x03);
  caller_->type("k");
  EXPECT_EQ(keys_after("", 1), "k");

  platform::port_out(0x21, platform::port_in(0x21) & ~1);  // another IRQ let through meanwhile
  port_close();
  const platform::InterruptVector after = platform::dos_get_vector(11);
  EXPECT_EQ(after.segment, before.segment);
  EXPECT_EQ(after.offset, before.offset);
  EXPECT_EQ(platform::port_in(0x21), 0xFF & ~1);
  EXPECT_TRUE(session::door_environment().use_bios_port);
}

}  // namespace
}  // namespace kit::terminal
