#include "platform/serial/serial_hardware.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/interrupt_vectors.h"
#include "platform/port_io.h"
#include "platform/serial/bios_serial.h"
#include "platform/serial/uart.h"

namespace platform {
namespace {

using namespace std::literals;

constexpr std::uint16_t base = 0x3f8;
constexpr std::uint8_t irq = 4;
constexpr std::uint8_t vector = 8 + irq;

// Waits as a program at a prompt would, until the condition holds (or five seconds pass).
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = IdleClock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (IdleClock::now() >= deadline) return false;
    idle_until(deadline);
  }
  return true;
}

// Reads what the caller's end is sent until `count` bytes came or the line stays quiet. The
// caller is not the program: the CPU is free meanwhile.
std::string read_from(int fd, std::size_t count) {
  CpuReleased elsewhere;
  std::string bytes;
  while (bytes.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void write_to(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::uint8_t line_status_now() {
  return port_in(base + uart_register::line_status);
}

bool carrier() {
  return port_in(base + uart_register::modem_status) & msr_bit::carrier;
}

// An interrupt-driven driver as small as a program's could be: received bytes are kept, and the
// transmit interrupt sends what is queued, one byte each time.
struct TinyDriver {
  static inline std::string received;
  static inline std::string queued;

  static void service_routine() {
    for (std::uint8_t id; !((id = port_in(base + uart_register::interrupt_id)) & 1);) {
      if ((id & 0x06) == 0x04) {
        received.push_back(static_cast<char>(port_in(base)));
      } else if ((id & 0x06) == 0x02 && !queued.empty()) {
        port_out(base, static_cast<std::uint8_t>(queued.front()));
        queued.erase(0, 1);
      } else if ((id & 0x06) != 0x02) {
        port_in(base + uart_register::line_status);
        port_in(base + uart_register::modem_status);
      }
    }
    port_out(0x20, 0x20);
  }

  static void open() {
    received.clear();
    queued.clear();
    InterruptsDisabled off;
    dos_set_vector(vector, program_vector(service_routine));
    port_out(base + uart_register::interrupt_id, 0xc1);
    port_out(base + uart_register::modem_control, 0x0b);
    port_out(base + uart_register::interrupt_enable, 0x03);
    port_out(0x21, port_in(0x21) & ~(1 << irq));
  }

  // The main line starts the transmitter, which then keeps itself going by interrupt.
  static void send(std::string_view text) {
    InterruptsDisabled off;
    queued += text;
    if (line_status_now() & lsr_bit::holding_empty) {
      port_out(base, static_cast<std::uint8_t>(queued.front()));
      queued.erase(0, 1);
    }
  }
};

// COM1 on a socket pair: the test holds the caller's end.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_ = fds[0];
    caller_ = fds[1];
    saved_vector_ = dos_get_vector(vector);
    saved_mask_ = port_in(0x21);
    cpu_start();
  }

  void TearDown() override {
    serial_hardware_detach();
    cpu_stop();
    dos_set_vector(vector, saved_vector_);
    port_out(0x21, saved_mask_);
    unsetenv("TESCOM1");
    close(caller_);
    if (fcntl(door_, F_GETFD) >= 0) close(door_);
  }

  void attach(const std::string& suffix = "") {
    setenv("TESCOM1", ("fd:" + std::to_string(door_) + suffix).c_str(), 1);
    ASSERT_EQ(serial_hardware_attach(1, base, irq), "");
  }

  int door_ = -1;
  int caller_ = -1;
  InterruptVector saved_vector_;
  std::uint8_t saved_mask_ = 0;
};

TEST_F(SerialLineTest, InterruptRoutineMovesBytesBothWays) {
  attach();
  TinyDriver::open();
  write_to(caller_, "Hello, door");
  EXPECT_TRUE(wait_until([] { return TinyDriver::received.size() == 11; }));
  EXPECT_EQ(TinyDriver::received, "Hello, door");

  // More than the line's output buffer: the transmit interrupt waits for room and goes on.
  std::string listing;
  for (int i = 0; listing.size() < 20000; ++i) listing += "Node " + std::to_string(i) + "\r\n";
  TinyDriver::send(listing);
  EXPECT_EQ(read_from(caller_, listing.size()), listing);
  EXPECT_TRUE(wait_until([] { return TinyDriver::queued.empty(); }));
}

TEST_F(SerialLineTest, InterruptHeldOffByTheFlagIsTakenRightAfterSti) {
  attach();
  TinyDriver::open();
  {
    InterruptsDisabled off;
    write_to(caller_, "x");
    // The request reaches the 8259 while the main line waits with the flag clear.
    EXPECT_TRUE(wait_until([] { return port_in(0x20) & (1 << irq); }));
    EXPECT_EQ(TinyDriver::received, "");
  }
  EXPECT_EQ(TinyDriver::received, "x");
}

// A few bytes are left to gather for more while the program runs, but not for long: they reach
// the caller although the program goes on without a wait that would send them.
TEST_F(SerialLineTest, ShortOutputReachesTheCallerWhileTheProgramKeepsRunning) {
  attach();
  TinyDriver::open();
  TinyDriver::send("Please wait");
  std::string arrived;
  const auto deadline = IdleClock::now() + 2s;
  // The main line keeps the CPU: it looks at the caller's end without waiting.
  while (arrived.size() < 11 && IdleClock::now() < deadline) {
    char buffer[64];
    const ssize_t n = recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) arrived.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(arrived, "Please wait");
}

TEST_F(SerialLineTest, CarrierLastsWhileTheCallerIsConnected) {
  attach();
  EXPECT_TRUE(carrier());
  EXPECT_EQ(port_in(base + uart_register::modem_status) & 0x30, 0x30);  // CTS and DSR
  write_to(caller_, "bye");
  shutdown(caller_, SHUT_WR);
  // What the caller sent before hanging up still arrives; then the carrier is gone.
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    while (line_status_now() & lsr_bit::data_ready) got.push_back(static_cast<char>(port_in(base)));
    return !carrier();
  }));
  EXPECT_EQ(got, "bye");
}

TEST_F(SerialLineTest, DroppingDtrHangsTheSocketUpAndClosesIt) {
  attach();
  port_out(base + uart_register::modem_control, 0x0a);
  EXPECT_EQ(read_from(caller_, 1), "");  // the caller sees the end of the connection
  EXPECT_TRUE(wait_until([] { return !carrier(); }));
  serial_hardware_detach();
  EXPECT_LT(fcntl(door_, F_GETFD), 0);
}

TEST_F(SerialLineTest, NormalEndLeavesTheDescriptorOpenAsFound) {
  const int flags = fcntl(door_, F_GETFL);
  attach();
  EXPECT_TRUE(fcntl(door_, F_GETFD) & FD_CLOEXEC);  // never handed to a program the door runs
  serial_hardware_detach();
  EXPECT_EQ(fcntl(door_, F_GETFL), flags);
  write_to(door_, "still here");
  EXPECT_EQ(read_from(caller_, 10), "still here");
}

// What the program sent just before the port is let go still reaches the caller: a session's last
// words are not lost with the card.
TEST_F(SerialLineTest, BytesSentJustBeforeTheEndStillReachTheCaller) {
  attach();
  // The card's thread has had no time to pass any of them on when the port is let go.
  const std::string farewell(3000, 'z');
  for (const char c : farewell) port_out(base, static_cast<std::uint8_t>(c));
  // The caller reads all along, as one who is there does: the bytes may reach the socket in many
  // small writes, which fill its buffer long before their count does.
  std::string received;
  std::thread caller([&] { received = read_from(caller_, farewell.size()); });
  serial_hardware_detach();
  caller.join();
  EXPECT_EQ(received, farewell);
}

TEST_F(SerialLineTest, TelnetCallerIsAnsweredAndItsCommandsTakenOut) {
  attach(",telnet");
  // The door's opening offers come first.
  const std::string offers = read_from(caller_, 18);
  for (const std::string_view offer : {"\xff\xfb\x01"sv, "\xff\xfb\x03"sv, "\xff\xfd\x03"sv,
                                       "\xff\xfb\x00"sv, "\xff\xfd\x00"sv, "\xff\xfd\x1f"sv}) {
    EXPECT_NE(offers.find(offer), std::string::npos);
  }
  write_to(caller_,
           "\xff\xfd\x01"s + "a\r\0b\r\nc\xff\xff"s + "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    while (line_status_now() & lsr_bit::data_ready) got.push_back(static_cast<char>(port_in(base)));
    return got.size() >= 6;
  }));
  EXPECT_EQ(got, "a\rb\rc\xff");
  ASSERT_TRUE(serial_line_window_size());
  EXPECT_EQ(serial_line_window_size()->columns, 80);
  EXPECT_EQ(serial_line_window_size()->rows, 25);

  port_out(base, 0xff);
  EXPECT_EQ(read_from(caller_, 2), "\xff\xff");
}

// The door's CP437 bytes: what its UART receives and sends; the caller's UTF-8: what the caller's
// end has. The telnet layer is outside the conversion.
TEST_F(SerialLineTest, Utf8CallerGetsAndTypesTheCp437CharactersAsUtf8) {
  attach(",utf8,telnet");
  read_from(caller_, 18);                                  // the telnet offers
  write_to(caller_, "\xc3\xff\xf1\xa9\xe2\x96\x91\x1b"s);  // "é" with a NOP inside, "░", Esc
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    while (line_status_now() & lsr_bit::data_ready) got.push_back(static_cast<char>(port_in(base)));
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "\x82\xb0\x1b");
  for (const std::uint8_t byte : std::string_view("\x82\xb0\x07\x1b[H\xff")) port_out(base, byte);
  EXPECT_EQ(read_from(caller_, 11), "\xc3\xa9\xe2\x96\x91\x07\x1b[H\xc2\xa0");
}

TEST_F(SerialLineTest, DetectionTakesTheCursorReportsOutAndKeepsTheKeys) {
  // The caller's terminal answers as a UTF-8 one would, and a key typed meanwhile.
  std::thread terminal([this] {
    EXPECT_EQ(read_from(caller_, 10), "\x1b[6n\xc3\xa9\x1b[6n");
    write_to(caller_, "\x1b[3;7Rk\x1b[3;8R");
  });
  attach(",detect");
  terminal.join();
  EXPECT_EQ(read_from(caller_, 3), "\b \b");
  EXPECT_TRUE(wait_until([] { return line_status_now() & lsr_bit::data_ready; }));
  EXPECT_EQ(port_in(base), 'k');
  EXPECT_FALSE(line_status_now() & lsr_bit::data_ready);
  port_out(base, 0x82);
  EXPECT_EQ(read_from(caller_, 2), "\xc3\xa9");
}

TEST_F(SerialLineTest,
       DetectionOfASilentTerminalEndsWithinASecondAsCp437AndItsLateReportsAreNoKeys) {
  const auto start = std::chrono::steady_clock::now();
  attach(",detect");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1500ms);
  // What it drew is taken back as if it were two characters.
  EXPECT_EQ(read_from(caller_, 16), "\x1b[6n\xc3\xa9\x1b[6n\b\b  \b\b");
  port_out(base, 0x82);
  EXPECT_EQ(read_from(caller_, 1), "\x82");
  // Reports that come too late are still no keys.
  write_to(caller_, "\x1b[3;7Rk\x1b[3;9R");
  EXPECT_TRUE(wait_until([] { return line_status_now() & lsr_bit::data_ready; }));
  EXPECT_EQ(port_in(base), 'k');
  write_to(caller_, "\x1b[A");
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    while (line_status_now() & lsr_bit::data_ready) got.push_back(static_cast<char>(port_in(base)));
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "\x1b[A");
}

TEST_F(SerialLineTest, DetectionForACallerAlreadyGoneEndsAtOnce) {
  shutdown(caller_, SHUT_RD);  // a write to the caller fails with EPIPE
  const auto start = std::chrono::steady_clock::now();
  attach(",detect");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(wait_until([] { return !carrier(); }));
}

TEST_F(SerialLineTest, BiosServiceSendsReceivesAndReportsStatus) {
  attach();
  const BiosSerialResult status = bios_serial(3, 0);
  EXPECT_EQ(status.al & 0x80, 0x80);  // carrier
  EXPECT_EQ(status.ah & lsr_bit::holding_empty, lsr_bit::holding_empty);
  EXPECT_EQ(status.ah & lsr_bit::data_ready, 0);

  EXPECT_EQ(bios_serial(1, 0, 'Z').ah & 0x80, 0);
  EXPECT_EQ(read_from(caller_, 1), "Z");

  write_to(caller_, "q");
  EXPECT_TRUE(wait_until([] { return bios_serial(3, 0).ah & lsr_bit::data_ready; }));
  const BiosSerialResult received = bios_serial(2, 0);
  EXPECT_EQ(received.al, 'q');
  EXPECT_EQ(received.ah, 0);

  // 2400 bit/s, 8 bits, no parity, one stop bit.
  bios_serial(0, 0, 0xa3);
  port_out(base + uart_register::line_control, 0x83);
  EXPECT_EQ(port_in(base) | port_in(base + 1) << 8, 48);
  port_out(base + uart_register::line_control, 0x03);

  // No UART behind a port: the service times out rather than reporting data or carrier.
  EXPECT_EQ(bios_serial(3, 1).ah, 0x80);
  EXPECT_EQ(bios_serial(3, 1).al, 0);
}

TEST_F(SerialLineTest, PseudoTerminalIsRawFollowsItsWindowAndHangsUpWhenTheCallerGoes) {
  int master = -1;
  int slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  setenv("TESCOM1", name, 1);
  ASSERT_EQ(serial_hardware_attach(1, base, irq), "");
  EXPECT_TRUE(carrier());

  write_to(master, "ab\r");
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    while (line_status_now() & lsr_bit::data_ready) got.push_back(static_cast<char>(port_in(base)));
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "ab\r");  // no line editing, no CR translation
  for (const char c : std::string_view("x\n")) port_out(base, static_cast<std::uint8_t>(c));
  EXPECT_EQ(read_from(master, 2), "x\n");  // no echo of "ab", no output processing

  // The terminal's window size, as it is when asked.
  for (const unsigned short rows : {14, 40}) {
    const winsize size{rows, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    ASSERT_TRUE(serial_line_window_size());
    EXPECT_EQ(serial_line_window_size()->rows, rows);
    EXPECT_EQ(serial_line_window_size()->columns, 80);
  }

  close(master);
  EXPECT_TRUE(wait_until([] { return !carrier(); }));
}

TEST_F(SerialLineTest, StandardInputAndOutputCarryTheCaller) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  const int saved_in = dup(STDIN_FILENO);
  const int saved_out = dup(STDOUT_FILENO);
  dup2(input[0], STDIN_FILENO);
  dup2(output[1], STDOUT_FILENO);
  setenv("TESCOM1", "stdio", 1);
  const std::string error = serial_hardware_attach(1, base, irq);

  write_to(input[1], "k");
  const bool arrived = wait_until([] { return line_status_now() & lsr_bit::data_ready; });
  const std::uint8_t key = port_in(base);
  port_out(base, 'K');
  const std::string sent = read_from(output[0], 1);
  close(input[1]);
  const bool hung_up = wait_until([] { return !carrier(); });
  serial_hardware_detach();

  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  for (const int fd : {saved_in, saved_out, input[0], output[0], output[1]}) close(fd);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(arrived);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(sent, "K");
  EXPECT_TRUE(hung_up);
}

TEST(SerialHardwareTest, LineThatCannotBeServedIsNamedWithTheReason) {
  const struct {
    const char* setting;
    std::string reason;
  } cases[] = {
      {"fd:987", "TESCOM2=fd:987: Bad file descriptor"},
      {"fd:x", "TESCOM2=fd:x: not a descriptor number"},
      {"/nonexistent/ttyS9", "TESCOM2=/nonexistent/ttyS9: No such file or directory"},
      {"/dev/null,binary", "TESCOM2=/dev/null,binary: unknown option ,binary"},
      {"fd:0,telnet,latin1", "TESCOM2=fd:0,telnet,latin1: unknown option ,latin1"},
      {"fd:0,utf8,detect", "TESCOM2=fd:0,utf8,detect: more than one character set named (,detect)"},
      {"", "TESCOM2=: no line named"},
  };
  for (const auto& c : cases) {
    setenv("TESCOM2", c.setting, 1);
    EXPECT_EQ(serial_hardware_attach(2, 0x2f8, 3), c.reason);
  }
  unsetenv("TESCOM2");
  EXPECT_EQ(serial_hardware_attach(9, 0x2f8, 3), "COM9: no such port");
}

}  // namespace
}  // namespace platform
