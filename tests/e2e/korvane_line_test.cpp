// The door serving a caller on a line, as the board hands it over: an inherited socket
// (TESCOM1=fd:N), a terminal device, and a telnet connection. The sysop's console is another
// pseudo-terminal; both screens are read back through a terminal emulator.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"

using kit::session::PcboardSysFields;

namespace {

using test_support::PtyProgram;
using test_support::ScreenLine;
using test_support::VirtualScreen;

// The PC attribute of the first cell of a text on the screen; 0 when the text is not there.
std::uint8_t attribute_of(const VirtualScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    const std::size_t column = screen.row_text(row).find(text);
    if (column != std::string::npos)
      return screen.cell(static_cast<int>(column) + 1, row).pc_attribute();
  }
  return 0;
}

// A pseudo-terminal whose slave side the door opens by name, as it would a modem's device.
struct CallerTerminal {
  CallerTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    device = ptsname(master);
    line = std::make_unique<ScreenLine>(master, 24, 80);
  }
  std::string device;
  std::unique_ptr<ScreenLine> line;
};

// Both ends of a socket line: the door's end is inherited under its own number and kept here as
// well, so that the test sees whether the door hung it up or left it open for the board.
struct CallerSocket {
  CallerSocket() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    door_end = ends[0];
    line = std::make_unique<ScreenLine>(ends[1], 24, 80);
  }
  ~CallerSocket() { close(door_end); }
  int door_end;
  std::unique_ptr<ScreenLine> line;
};

class KorvaneLine : public ::testing::Test {
 protected:
  // A board whose comm port is COM1, with a caller on node 2 at 19200 bits.
  void write_board(const std::string& driver, std::vector<std::pair<int, std::string>> changes = {},
                   int node_count = 1) {
    test_support::BoardSetup setup;
    setup.pcboard_dat_changes = {{52, "COM1"}};
    setup.pcboard_dat_changes.insert(setup.pcboard_dat_changes.end(), changes.begin(),
                                     changes.end());
    setup.driver_line = driver;
    setup.callers = {test_support::user("ALICE SMITH", "SPRINGFIELD")};
    for (int n = 0; n < node_count; ++n) setup.nodes.push_back({'T', "ALICE SMITH", "SPRINGFIELD"});
    test_support::write_board(board, setup);
    kit::session::PcboardSysRecord image = test_support::remote_caller(2);
    image.set(PcboardSysFields::connect_speed, "19200");
    board.write("PCBOARD.SYS", test_support::record_bytes<kit::session::PcboardSysRecord>({image}));
  }

  // The door as the board's batch file runs it, at 10:30 on a clock running `speed` times as fast
  // as it should, with the caller's line in TESCOM1.
  std::unique_ptr<PtyProgram> start(const std::string& line, std::vector<int> inherit = {},
                                    int speed = 1) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.inherit_fds = std::move(inherit);
    options.environment.emplace_back("TESCOM1", line);
    options.environment.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
    return std::make_unique<PtyProgram>(
        "/usr/bin/faketime",
        std::vector<std::string>{"-f", "@2026-01-01 10:30:00 x" + std::to_string(speed),
                                 KORVANE_BIN, "DOOR.CNF", board.dir()},
        options);
  }

  test_support::TempBoard board;
};

constexpr const char* prompt = "Press (Enter) to continue:";
constexpr const char* node_row = "Transferring a file   ALICE SMITH";

TEST_F(KorvaneLine, ListingInColoursOnBothScreensUntilTheCallersEnter) {
  for (const char* driver : {"INTERRUPT", "BIOS"}) {
    SCOPED_TRACE(driver);
    write_board(driver);
    CallerSocket caller;
    auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
    ScreenLine& line = *caller.line;
    ASSERT_TRUE(line.wait_for_text(prompt)) << line.screen().text();
    ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
    EXPECT_TRUE(line.screen().contains(node_row)) << line.screen().text();
    EXPECT_TRUE(door->screen().contains(node_row)) << door->screen().text();
    const std::uint8_t shown = attribute_of(door->screen(), "ALICE SMITH");
    EXPECT_NE(shown, 0x07);  // a colour, not the plain grey of no colours
    EXPECT_EQ(attribute_of(line.screen(), "ALICE SMITH"), shown);
    EXPECT_EQ(attribute_of(line.screen(), prompt), attribute_of(door->screen(), prompt));

    line.type("\r");
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
    // A normal end leaves the line to the board: the caller is still connected.
    const char still_there[] = "back at the board";
    ASSERT_EQ(write(caller.door_end, still_there, sizeof still_there - 1),
              static_cast<ssize_t>(sizeof still_there - 1));
    EXPECT_TRUE(line.wait_for_text(still_there)) << line.screen().text();
  }
}

TEST_F(KorvaneLine, CallerOnATerminalDevice) {
  write_board("INTERRUPT");
  CallerTerminal caller;
  auto door = start(caller.device);
  ScreenLine& line = *caller.line;
  ASSERT_TRUE(line.wait_for_text(prompt)) << line.screen().text();
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
  EXPECT_TRUE(line.screen().contains(node_row)) << line.screen().text();
  EXPECT_EQ(attribute_of(line.screen(), "ALICE SMITH"),
            attribute_of(door->screen(), "ALICE SMITH"));
  line.type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

TEST_F(KorvaneLine, CallerHangingUpIsLoggedOff) {
  write_board("INTERRUPT");
  CallerSocket caller;
  auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
  ASSERT_TRUE(caller.line->wait_for_text(prompt)) << caller.line->screen().text();
  caller.line.reset();  // the caller hangs up
  ASSERT_TRUE(door->wait_for_text("Minutes Used: 31")) << door->screen().text();
  EXPECT_TRUE(door->screen().contains("Carrier Lost ...")) << door->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  const std::string log = board.read("CALLER");
  EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
}

TEST_F(KorvaneLine, CallerWhoStopsTakingOutputIsLoggedOffAtTheKeyboardTimeOut) {
  // A long listing and a caller whose side takes nothing: the door's queue stays full. A minute
  // of keyboard time-out passes in two seconds.
  write_board("INTERRUPT", {{89, "1"}}, 255);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int small = 4096;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto door = start("fd:" + std::to_string(ends[0]), {ends[0]}, 30);
  EXPECT_TRUE(door->wait_for_text("Keyboard Time Expired!", std::chrono::seconds(20)))
      << door->screen().text();
  EXPECT_EQ(door->wait_exit(std::chrono::seconds(20)), 0) << door->screen().text();
  EXPECT_NE(board.read("CALLER").find("Keyboard Time Expired!"), std::string::npos);
  // An early end hangs the line up, though the board still holds the descriptor.
  ScreenLine caller(ends[1]);
  EXPECT_TRUE(caller.wait_closed());
  close(ends[0]);
}

// A socket line whose kernel buffers hold little, so that what the door holds back shows.
struct NarrowSocket {
  NarrowSocket() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    const int small = 4096;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    door_end = ends[0];
    line = std::make_unique<ScreenLine>(ends[1]);
  }
  ~NarrowSocket() { close(door_end); }
  // Reads 4 KB at a time, `pause` apart, until the door closes the line or `until` arrives.
  void read_slowly(std::chrono::milliseconds pause, std::string_view until = {}) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up &&
           (until.empty() || line->output().find(until) == std::string::npos) &&
           line->read_some(std::chrono::seconds(10)) != ScreenLine::ReadResult::closed) {
      std::this_thread::sleep_for(pause);
    }
  }
  int door_end;
  std::unique_ptr<ScreenLine> line;
};

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(KorvaneLine, AfterAnEarlyEndACallerReadingSlowlyGetsTheWholeCloseDownScreen) {
  // A minute of keyboard time-out, passing in two seconds, ends the session at the prompt.
  write_board("INTERRUPT", {{89, "1"}});
  std::vector<std::string> closing;
  for (int n = 1; n <= 600; ++n)
    closing.push_back("Close-down line " + std::to_string(n) + " " + std::string(40, '.'));
  board.write_lines("ABEND", closing);
  NarrowSocket caller;
  auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end}, 30);
  caller.read_slowly(std::chrono::milliseconds(2));  // about 2 MB/s
  const std::string& seen = caller.line->output();
  EXPECT_EQ(occurrences(seen, "Close-down line "), 600u);
  EXPECT_NE(seen.find("Close-down line 600 "), std::string::npos);
  EXPECT_NE(seen.find("Minutes Used"), std::string::npos);
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

TEST_F(KorvaneLine, ACallerWhoStopsReadingForAWhileLosesNothingOfTheListing) {
  constexpr int nodes = 1000;
  for (const char* driver : {"BIOS", "INTERRUPT"}) {
    SCOPED_TRACE(driver);
    write_board(driver, {}, nodes);
    // What the caller gets up to the end of the prompt, reading all along or with a pause of 1.5 s.
    auto listing = [&](bool pause) {
      NarrowSocket caller;
      auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
      caller.line->type("NS\r");  // a "More:" makes the listing non-stop
      caller.read_slowly(std::chrono::milliseconds(0), "Transferring a file");
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      caller.read_slowly(std::chrono::milliseconds(0), prompt);
      caller.line->type("\r");
      EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
      const std::string& seen = caller.line->output();
      return seen.substr(0, seen.find(prompt) + std::string_view(prompt).size());
    };
    const std::string read_on = listing(false);
    EXPECT_EQ(occurrences(read_on, "SPRINGFIELD"), std::size_t{nodes});
    EXPECT_EQ(listing(true), read_on);
  }
}

TEST_F(KorvaneLine, KeysTypedFarAheadKeepTheirEnter) {
  for (const char* driver : {"INTERRUPT", "BIOS"}) {
    SCOPED_TRACE(driver);
    write_board(driver);
    CallerSocket caller;
    auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
    // More than the receive queue holds, then the Enter the prompt waits for; the caller reads
    // the echoes meanwhile.
    caller.line->type(std::string(8000, 'x') + "\r");
    std::atomic<bool> ended = false;
    std::thread reader([&] {
      while (!ended) caller.line->read_some(std::chrono::milliseconds(100));
    });
    EXPECT_EQ(door->wait_exit(std::chrono::seconds(15)), 0) << door->screen().text();
    ended = true;
    reader.join();
    EXPECT_FALSE(door->screen().contains("Keyboard Time Expired!"));
  }
}

TEST_F(KorvaneLine, TelnetClientSeesTheListingAndItsNegotiationNeverArrivesAsKeys) {
  write_board("INTERRUPT");
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  PtyProgram telnet("/usr/bin/telnet", {"127.0.0.1", std::to_string(ntohs(address.sin_port))});
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  close(listener);
  auto door = start("fd:" + std::to_string(connection) + ",telnet", {connection});

  ASSERT_TRUE(telnet.wait_for_text(prompt)) << telnet.screen().text();
  EXPECT_TRUE(telnet.screen().contains(node_row)) << telnet.screen().text();
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
  // What the client negotiated would show as echoed keys after the prompt.
  door->pump(std::chrono::milliseconds(300));
  auto prompt_row = [](const VirtualScreen& screen) {
    for (int row = 1; row <= screen.rows(); ++row) {
      if (screen.row_text(row).find(prompt) != std::string::npos) return screen.row_text(row);
    }
    return std::string();
  };
  EXPECT_EQ(prompt_row(door->screen()), prompt);
  telnet.type("ok");
  ASSERT_TRUE(door->wait_for_text(std::string(prompt) + " ok")) << door->screen().text();
  EXPECT_TRUE(telnet.wait_for_text(std::string(prompt) + " ok")) << telnet.screen().text();
  telnet.type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  close(connection);
}

TEST_F(KorvaneLine, PortThatCannotBeServedEndsTheDoor) {
  struct Case {
    const char* line;
    const char* comirq;  // empty: unset
    const char* shown;
  } cases[] = {
      {"fd:97", "", "COM1: TESCOM1=fd:97"},
      {"fd:97", "10", "COM1: COMIRQ=10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    write_board("INTERRUPT");
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.environment = {
        {"TESCOM1", c.line}, {"COMIRQ", c.comirq}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    PtyProgram door("/usr/bin/faketime",
                    {"-f", "@2026-01-01 10:30:00", KORVANE_BIN, "DOOR.CNF", board.dir()}, options);
    ASSERT_TRUE(door.wait_for_text("(15 second delay)")) << door.screen().text();
    EXPECT_TRUE(door.screen().contains(c.shown)) << door.screen().text();
    door.type("\r");
    EXPECT_EQ(door.wait_exit(), 99);
  }
}

}  // namespace
