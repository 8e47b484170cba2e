// The door serving a caller on a line, as the board hands it over: an inherited socket
// (TESCOM1=fd:N), a terminal device, and a telnet connection. The sysop's console is another
// pseudo-terminal; both screens are read back through a terminal emulator.
#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pty_screen.h"
#include "tests/support/system_log.h"
#include "tests/support/telnet_caller.h"

using kit::session::PcboardSysFields;

namespace {

using test_support::PtyProgram;
using test_support::ScreenLine;
using test_support::text_attribute;
using test_support::VirtualScreen;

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
  // utf8: the caller's terminal reads UTF-8, or else each byte as a character of its own.
  explicit CallerSocket(bool utf8 = true) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    door_end = ends[0];
    line = std::make_unique<ScreenLine>(ends[1], 24, 80, utf8);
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
  // as it should, with the caller's line in TESCOM1; with a system log of its own when given one.
  std::unique_ptr<PtyProgram> start(const std::string& line, std::vector<int> inherit = {},
                                    int speed = 1,
                                    const test_support::PrivateSystemLog* log = nullptr) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.inherit_fds = std::move(inherit);
    options.environment.emplace_back("TESCOM1", line);
    options.environment.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
    std::vector<std::string> command = test_support::faketime_command(
        "@2026-01-01 10:30:00 x" + std::to_string(speed), {KORVANE_BIN, "DOOR.CNF", board.dir()});
    if (log) command = log->command(command[0], {command.begin() + 1, command.end()});
    return std::make_unique<PtyProgram>(
        command[0], std::vector<std::string>(command.begin() + 1, command.end()), options);
  }

  // A node whose caller's name and city hold CP437 characters above 7Fh: "é" (82h) and the
  // shades "░▒▓" (B0h-B2h).
  void write_accented_node() const {
    board.write("USERNET.DAT",
                test_support::usernet_file({{'T', "REN\x82 \xb0\xb1\xb2", "CAF\x82"}}));
  }

  test_support::TempBoard board;
};

constexpr const char* prompt = "Press (Enter) to continue:";
constexpr const char* node_row = "Transferring a file   ALICE SMITH";
constexpr const char* accented_row = "Transferring a file   RENé ░▒▓";
constexpr const char* accented_bytes = "REN\x82 \xb0\xb1\xb2";

// The row of the screen that holds the prompt, as it reads now; keys that reached the door show
// after the prompt.
std::string prompt_row(const VirtualScreen& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.row_text(row).find(prompt) != std::string::npos) return screen.row_text(row);
  }
  return std::string();
}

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
    const std::uint8_t shown = text_attribute(door->screen(), "ALICE SMITH");
    EXPECT_NE(shown, 0x07);  // a colour, not the plain grey of no colours
    EXPECT_EQ(text_attribute(line.screen(), "ALICE SMITH"), shown);
    EXPECT_EQ(text_attribute(line.screen(), prompt), text_attribute(door->screen(), prompt));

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
  EXPECT_EQ(text_attribute(line.screen(), "ALICE SMITH"),
            text_attribute(door->screen(), "ALICE SMITH"));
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

TEST_F(KorvaneLine, CallerWhoStopsTakingOutputIsLoggedOffAtTheTimeOutOrWhenAskedToEnd) {
  // A long listing and a caller whose side takes nothing: the door's queue stays full. A minute
  // of keyboard time-out passes in two seconds; a termination request ends it sooner.
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "SIGTERM" : "keyboard time-out");
    write_board("INTERRUPT", {{89, terminate ? "0" : "1"}}, 255);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int small = 4096;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto door = start("fd:" + std::to_string(ends[0]), {ends[0]}, 30);
    const char* told = terminate ? "Automatic Disconnect Completed!" : "Keyboard Time Expired!";
    if (terminate) {
      ASSERT_TRUE(door->wait_for_text("ALICE SMITH")) << door->screen().text();
      door->pump(std::chrono::milliseconds(500));
      ASSERT_EQ(kill(door->child_pid(), SIGTERM), 0);
    }
    EXPECT_TRUE(door->wait_for_text("Minutes Used:", std::chrono::seconds(20)))
        << door->screen().text();
    EXPECT_EQ(door->wait_exit(std::chrono::seconds(20)), 0) << door->screen().text();
    EXPECT_NE(board.read("CALLER").find(told), std::string::npos) << board.read("CALLER");
    // An early end hangs the line up, though the board still holds the descriptor.
    ScreenLine caller(ends[1]);
    EXPECT_TRUE(caller.wait_closed());
    close(ends[0]);
    std::filesystem::remove(board.path("CALLER"));
  }
}

// A record another process holds keeps the listing waiting only while the caller is there: the
// caller's hang-up, a termination request and the keyboard time-out each end the wait, and the
// close-down writes the files back.
TEST_F(KorvaneLine, RecordHeldElsewhereWaitsNoLongerThanTheSession) {
  enum class End { hang_up, terminate, keyboard_time_out };
  for (const End end : {End::hang_up, End::terminate, End::keyboard_time_out}) {
    SCOPED_TRACE(static_cast<int>(end));
    write_board("INTERRUPT", {{89, "1"}}, 2);
    const int node_2 = test_support::hold_record_lock(board.path("USERNET.DAT"), 53, 53);
    ASSERT_GE(node_2, 0);
    CallerSocket caller;
    auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end},
                      end == End::keyboard_time_out ? 30 : 1);
    ASSERT_TRUE(caller.line->wait_for_text(node_row)) << caller.line->screen().text();
    caller.line->pump(std::chrono::milliseconds(500));
    EXPECT_FALSE(caller.line->screen().contains(prompt));  // waiting for node 2
    if (end == End::hang_up) caller.line.reset();
    if (end == End::terminate) {
      ASSERT_EQ(kill(door->child_pid(), SIGTERM), 0);
    }
    EXPECT_EQ(door->wait_exit(std::chrono::seconds(15)), 0) << door->screen().text();
    const std::string log = board.read("CALLER");
    EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
    const std::string sys = board.read("PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
    close(node_2);
    std::filesystem::remove(board.path("CALLER"));
  }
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
  // Reads 4 KB at a time, `pause` apart, until the door closes the line or `until` arrives. The
  // door's console is read all along, as the sysop's terminal would be: left unread, it holds the
  // door up once its pseudo-terminal is full, and the door redraws it once a frame, so the longer
  // the listing takes (a loaded machine, a slow caller) the sooner that comes.
  void read_slowly(PtyProgram& door, std::chrono::milliseconds pause, std::string_view until = {}) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up &&
           (until.empty() || line->output().find(until) == std::string::npos) &&
           line->read_some(std::chrono::seconds(10)) != ScreenLine::ReadResult::closed) {
      std::size_t shown = 0;
      do {
        shown = door.output().size();
        door.pump();
      } while (door.output().size() != shown);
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
  caller.read_slowly(*door, std::chrono::milliseconds(2));  // about 2 MB/s
  const std::string& seen = caller.line->output();
  EXPECT_EQ(occurrences(seen, "Close-down line "), 600u);
  EXPECT_NE(seen.find("Close-down line 600 "), std::string::npos);
  EXPECT_NE(seen.find("Minutes Used"), std::string::npos);
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

// The sysop's keys act up to the write-back and not in the drain of the transmit queue after it,
// where a lock-out would be told and logged but never stored. The sysop disconnects a caller who
// has stopped reading; as the close-down screen fills the line, the caller holds the output with
// Ctrl-S and reads what the line still holds. The close-down stalls and the line is hung up with
// the queue full; the sysop's F2 comes once the caller has seen the hang-up, so that the drain
// after the write-back is the first wait that could read it.
TEST_F(KorvaneLine, SysopKeyAfterTheHangUpOfAnEarlyEndIsLeftUnread) {
  write_board("INTERRUPT");
  board.write_lines("ABEND",
                    std::vector<std::string>(600, "Close-down line " + std::string(40, '.')));
  const std::string users_before = board.read("USERS");
  NarrowSocket caller;
  auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
  ASSERT_TRUE(caller.line->wait_for_text(prompt)) << caller.line->screen().text();
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();

  door->type("\x1b[19~");  // F8, the sysop's disconnect
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (door->output().find("Close-down line") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    door->pump(std::chrono::milliseconds(20));
  }
  ASSERT_NE(door->output().find("Close-down line"), std::string::npos) << door->screen().text();
  caller.line->type("\x13");  // Ctrl-S
  // The console is fed meanwhile: the door shows it the whole close-down screen.
  bool hung_up = false;
  while (!hung_up && std::chrono::steady_clock::now() < give_up) {
    hung_up =
        caller.line->read_some(std::chrono::milliseconds(10)) == ScreenLine::ReadResult::closed;
    door->pump(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(hung_up) << door->screen().text();
  door->type("\x1bOQ");  // F2, the lock-out

  EXPECT_EQ(door->wait_exit(std::chrono::seconds(20)), 0) << door->screen().text();
  EXPECT_EQ(door->output().find("Lock-Out"), std::string::npos) << door->screen().text();
  const std::string log = board.read("CALLER");
  EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
  EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
  EXPECT_EQ(log.find("Lock-Out"), std::string::npos) << log;
  // Both files as the early end wrote them back: the caller's record kept its security level,
  // and PCBOARD.SYS holds no caller.
  const std::string users = board.read("USERS");
  ASSERT_EQ(users.size(), users_before.size());
  kit::session::UserRecord before, after;
  const auto record_size = static_cast<std::ptrdiff_t>(kit::session::UserRecord::size);
  std::copy(users_before.end() - record_size, users_before.end(), before.bytes().begin());
  std::copy(users.end() - record_size, users.end(), after.bytes().begin());
  EXPECT_EQ(after.get(kit::session::UserFields::security_level),
            before.get(kit::session::UserFields::security_level));
  EXPECT_NE(after.get(kit::session::UserFields::security_level), 0);
  const std::string sys = board.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 144u);
  EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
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
      caller.read_slowly(*door, std::chrono::milliseconds(0), "Transferring a file");
      if (pause) door->pump(std::chrono::milliseconds(1500));  // the console is still read
      caller.read_slowly(*door, std::chrono::milliseconds(0), prompt);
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

// The sysop's terminal stops reading with its buffer full (a frozen login, a stopped window): the
// caller's session goes on as if it read, and ends with the caller's Enter, the caller's hang-up
// or a termination request within seconds, the console still unread.
TEST_F(KorvaneLine, ConsoleThatStopsReadingHoldsUpNeitherTheCallerNorTheEnd) {
  constexpr int nodes = 1000;
  struct Ending {
    const char* name;
    std::function<void(CallerSocket&, PtyProgram&)> act;
    const char* logged;  // in the caller log; "" for a normal end
  };
  const Ending endings[] = {
      {"the caller's Enter", [](CallerSocket& caller, PtyProgram&) { caller.line->type("\r"); },
       ""},
      {"the caller's hang-up", [](CallerSocket& caller, PtyProgram&) { caller.line.reset(); },
       "ALICE SMITH Off Abnormally"},
      {"SIGTERM", [](CallerSocket&, PtyProgram& door) { kill(door.child_pid(), SIGTERM); },
       "Automatic Disconnect Completed!"},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    write_board("INTERRUPT", {}, nodes);
    CallerSocket caller;
    auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
    door->fill_output_buffer();
    EXPECT_TRUE(caller.line->wait_for_text(prompt, std::chrono::seconds(30)))
        << caller.line->screen().text();
    EXPECT_EQ(occurrences(caller.line->output(), "SPRINGFIELD"), std::size_t{nodes});
    ending.act(caller, *door);
    EXPECT_EQ(door->wait_exit(std::chrono::seconds(8), false), 0);
    const std::string log = board.read("CALLER");
    if (*ending.logged) {
      EXPECT_NE(log.find(ending.logged), std::string::npos) << log;
      EXPECT_EQ(board.read("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    } else {
      EXPECT_EQ(log.find("Off Abnormally"), std::string::npos) << log;
    }
    std::filesystem::remove(board.path("CALLER"));
  }
}

// Read again, the sysop's terminal shows the door's screen as it is now, whole: what the door
// drew meanwhile, or, when that was more than a few screens, the whole screen drawn again. The
// unread terminal is resized to and fro meanwhile, and each resize draws the whole screen.
TEST_F(KorvaneLine, ConsoleReadAgainShowsTheDoorsScreenWhole) {
  constexpr int nodes = 1000;
  write_board("INTERRUPT", {}, nodes);
  // The console at the caller's prompt, read all along or not read until then.
  auto console_at_prompt = [&](bool frozen, int resizes) {
    CallerSocket caller;
    auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
    if (frozen) door->fill_output_buffer();
    EXPECT_TRUE(caller.line->wait_for_text(prompt, std::chrono::seconds(30)))
        << caller.line->screen().text();
    for (int resize = 1; resize <= resizes; ++resize) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      door->resize(resize % 2 ? 30 : 25, resize % 2 ? 100 : 80);
    }
    // Read until the screen has settled: nothing more for half a second.
    EXPECT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
    for (std::size_t read = 0; read != door->output().size();) {
      read = door->output().size();
      door->pump(std::chrono::milliseconds(500));
    }
    // The status row's title, the door's own once the row is next drawn, is left out.
    std::string shown;
    for (int row = 1; row <= door->screen().rows(); ++row) {
      const std::string text = door->screen().row_text(row);
      shown += (row == door->screen().rows() - 1 ? text.substr(0, 50) : text) + "\n";
    }
    const bool redrawn = door->output().find('\x18') != std::string::npos;  // after a drop
    caller.line->type("\r");
    EXPECT_EQ(door->wait_exit(), 0);
    return std::pair(shown, redrawn);
  };
  const std::string reference = console_at_prompt(false, 0).first;
  EXPECT_NE(reference.find(node_row), std::string::npos) << reference;
  EXPECT_EQ(console_at_prompt(true, 0), std::pair(reference, false));
  EXPECT_EQ(console_at_prompt(true, 150), std::pair(reference, true));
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
  test_support::TelnetCaller caller;
  PtyProgram& telnet = *caller.client;
  auto door = start("fd:" + std::to_string(caller.connection) + ",telnet", {caller.connection});

  ASSERT_TRUE(telnet.wait_for_text(prompt)) << telnet.screen().text();
  EXPECT_TRUE(telnet.screen().contains(node_row)) << telnet.screen().text();
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
  // What the client negotiated would show as echoed keys after the prompt.
  door->pump(std::chrono::milliseconds(300));
  EXPECT_EQ(prompt_row(door->screen()), prompt);
  telnet.type("ok");
  ASSERT_TRUE(door->wait_for_text(std::string(prompt) + " ok")) << door->screen().text();
  EXPECT_TRUE(telnet.wait_for_text(std::string(prompt) + " ok")) << telnet.screen().text();
  telnet.type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

TEST_F(KorvaneLine, PortThatCannotBeServedEndsTheDoor) {
  // A file on disk is no line: it would be read as keys and written over with the screens.
  const std::string keys = board.path("KEYS.TXT");
  struct Case {
    std::string line;
    const char* comirq;  // empty: unset
    std::string shown;
  } cases[] = {
      {"fd:97", "", "COM1: TESCOM1=fd:97"},
      {"fd:97", "10", "COM1: COMIRQ=10"},
      {keys, "", "COM1: TESCOM1=" + keys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    write_board("INTERRUPT");
    board.write("KEYS.TXT", "\r\r\r");
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.environment = {
        {"TESCOM1", c.line}, {"COMIRQ", c.comirq}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const std::vector<std::string> command = test_support::faketime_command(
        "@2026-01-01 10:30:00", {KORVANE_BIN, "DOOR.CNF", board.dir()});
    PtyProgram door(command.front(), {command.begin() + 1, command.end()}, options);
    ASSERT_TRUE(door.wait_for_text("(15 second delay)")) << door.screen().text();
    EXPECT_TRUE(door.screen().contains(c.shown)) << door.screen().text();
    if (c.line == keys) {
      EXPECT_TRUE(door.screen().contains("not a terminal, socket,")) << door.screen().text();
    }
    door.type("\r");
    EXPECT_EQ(door.wait_exit(), 99);
    EXPECT_EQ(board.read("KEYS.TXT"), "\r\r\r");
    // The port was given up, not the caller's carrier lost.
    EXPECT_FALSE(door.screen().contains("Carrier Lost")) << door.screen().text();
    const std::string log = board.exists("CALLER") ? board.read("CALLER") : "";
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
  }
}

// A fatal error before start-up has opened the line: once the board's files have named the
// caller's port, the caller reads the message as the sysop does; before that no line is known and
// the caller is told nothing. Either way the door ends as it always has, and no carrier was lost.
TEST_F(KorvaneLine, EarlyFatalErrorReachesTheCallerOnceThePortIsKnown) {
  struct Case {
    const char* driver;
    const char* missing;  // the board's file taken away
    const char* message;
    bool line_opens;  // else TESCOM1 names a descriptor that is not open
    bool caller_told;
  } cases[] = {
      {"INTERRUPT", "USERS", "Error: [9,999] Can't open: ", true, true},
      {"BIOS", "USERS", "Error: [9,999] Can't open: ", true, true},
      {"INTERRUPT", "DOOR.CNF", "Error: [10,000] Can't open: DOOR.CNF", true, true},
      {"INTERRUPT", "PCBOARD.DAT", "Error: [108] Can't open: ", true, false},
      {"INTERRUPT", "USERS", "Error: [9,999] Can't open: ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " without " + c.missing +
                 (c.line_opens ? "" : ", no line"));
    write_board(c.driver);
    std::filesystem::remove(board.path(c.missing));
    std::filesystem::remove(board.path("CALLER"));
    CallerSocket caller;
    auto door = c.line_opens ? start("fd:" + std::to_string(caller.door_end), {caller.door_end})
                             : start("fd:97");
    ASSERT_TRUE(door->wait_for_text("(15 second delay)")) << door->screen().text();
    EXPECT_TRUE(door->screen().contains(c.message)) << door->screen().text();
    // The error that ends the door is the one shown, not the line's.
    EXPECT_FALSE(door->screen().contains("COM1:")) << door->screen().text();
    ScreenLine& line = *caller.line;
    if (c.caller_told) {
      EXPECT_TRUE(line.wait_for_text("Fatal Error!  Returning to system...")) << line.output();
      EXPECT_TRUE(line.screen().contains(c.message)) << line.screen().text();
    }
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 99);
    if (!c.caller_told) {
      line.pump(std::chrono::milliseconds(200));
      EXPECT_EQ(line.output(), "");
    }
    EXPECT_FALSE(door->screen().contains("Carrier Lost")) << door->screen().text();
    EXPECT_FALSE(line.screen().contains("Carrier Lost")) << line.screen().text();
    const std::string log = board.exists("CALLER") ? board.read("CALLER") : "";
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
  }
}

// The BIOS driver polls the UART and never takes its interrupt: an IRQ it could not serve is no
// reason to turn the caller away.
TEST_F(KorvaneLine, BiosDriverServesTheCallerWhateverComirqSays) {
  write_board("BIOS");
  CallerSocket caller;
  ::setenv("COMIRQ", "10", 1);
  auto door = start("fd:" + std::to_string(caller.door_end), {caller.door_end});
  ::unsetenv("COMIRQ");
  ASSERT_TRUE(caller.line->wait_for_text(prompt)) << door->screen().text();
  caller.line->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

// Every line kind and both drivers: ,utf8 sends the CP437 characters of the node's name as UTF-8,
// never as their own bytes; ,cp437 sends the bytes as they are.
TEST_F(KorvaneLine, Utf8CallerSeesTheCp437CharactersAsUtf8) {
  const struct {
    const char* driver;
    const char* kind;
    const char* charset;
  } cases[] = {
      {"INTERRUPT", "socket", ",utf8"},   {"BIOS", "socket", ",utf8"},
      {"INTERRUPT", "terminal", ",utf8"}, {"BIOS", "stdio", ",utf8"},
      {"INTERRUPT", "socket", ",cp437"},  {"BIOS", "socket", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.kind + c.charset);
    write_board(c.driver);
    write_accented_node();
    std::unique_ptr<CallerSocket> socket;
    std::unique_ptr<CallerTerminal> terminal;
    std::unique_ptr<PtyProgram> door;
    if (std::string_view(c.kind) == "socket") {
      socket = std::make_unique<CallerSocket>();
      door = start("fd:" + std::to_string(socket->door_end) + c.charset, {socket->door_end});
    } else if (std::string_view(c.kind) == "terminal") {
      terminal = std::make_unique<CallerTerminal>();
      door = start(terminal->device + c.charset);
    } else {
      door = start(std::string("stdio") + c.charset);  // the door's own terminal is the caller's
    }
    ScreenLine* line = socket ? socket->line.get() : terminal ? terminal->line.get() : nullptr;
    auto caller_sees = [&](const std::string& text) {
      return line ? line->wait_for_text(text) : door->wait_for_text(text);
    };
    auto type = [&](std::string_view keys) { line ? line->type(keys) : door->type(keys); };
    const VirtualScreen& screen = line ? line->screen() : door->screen();
    ASSERT_TRUE(caller_sees(prompt));
    const std::string& bytes = line ? line->output() : door->output();
    const bool utf8 = std::string_view(c.charset) == ",utf8";
    EXPECT_EQ(bytes.find(accented_bytes) == std::string::npos, utf8);
    EXPECT_EQ(screen.contains(accented_row), utf8) << screen.text();
    if (utf8) {
      // "░" typed is one key, which the line editor takes (an accent it would filter out).
      type("\xe2\x96\x91");
      EXPECT_TRUE(caller_sees(std::string(prompt) + " ░")) << screen.text();
    }
    type("\r");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

// ,detect on a real terminal emulator set to UTF-8 and to an 8-bit character set, and on a caller
// that never answers: the listing comes in the set found, the terminal's answers never reach the
// door as keys, and the system log tells what was found.
TEST_F(KorvaneLine, DetectionFindsTheCallersCharacterSet) {
  const struct {
    bool utf8;
    bool answers;
    const char* told;
  } cases[] = {
      {true, true, "speaks UTF-8 (its cursor moved one column for a two-byte character)"},
      {false, true, "speaks CP437 (its cursor moved two columns for a two-byte character)"},
      {true, false, "speaks CP437 (no answer to the cursor reports within a second)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    write_board("INTERRUPT");
    write_accented_node();
    CallerSocket caller(c.utf8);
    if (!c.answers) caller.line->screen().on_reply(nullptr);
    std::unique_ptr<test_support::PrivateSystemLog> log;
    if (test_support::PrivateSystemLog::available())
      log = std::make_unique<test_support::PrivateSystemLog>();
    auto door =
        start("fd:" + std::to_string(caller.door_end) + ",detect", {caller.door_end}, 1, log.get());
    ScreenLine& line = *caller.line;
    ASSERT_TRUE(line.wait_for_text(prompt)) << line.screen().text();
    line.pump(std::chrono::milliseconds(200));
    EXPECT_EQ(prompt_row(line.screen()), prompt);
    const bool utf8 = c.utf8 && c.answers;
    EXPECT_EQ(line.output().find(accented_bytes) == std::string::npos, utf8);
    EXPECT_EQ(line.screen().contains(accented_row), utf8) << line.screen().text();
    // The probe's character, drawn as two by the 8-bit terminal, is gone again.
    EXPECT_FALSE(line.screen().contains("\xc3\x83\xc2\xa9")) << line.screen().text();
    line.type("\r");
    EXPECT_EQ(door->wait_exit(), 0);
    if (log) {
      const std::vector<std::string> lines = log->lines();
      EXPECT_NE(
          std::ranges::find(lines, "korvane: COM1: the caller's terminal " + std::string(c.told)),
          lines.end())
          << ::testing::PrintToString(lines);
    }
  }
}

// A telnet client of the test's own: it takes the door's offer of the CHARSET option and accepts
// UTF-8, as a client that speaks the option would; what the door sends it shows on a screen.
class CharsetTelnetClient {
 public:
  explicit CharsetTelnetClient(int fd)
      : fd_(fd), telnet_(telnet_init(options, on_event, 0, this)) {}
  ~CharsetTelnetClient() {
    telnet_free(telnet_);
    close(fd_);
  }
  CharsetTelnetClient(const CharsetTelnetClient&) = delete;
  CharsetTelnetClient& operator=(const CharsetTelnetClient&) = delete;

  bool wait_for_text(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!screen_.contains(text)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      telnet_recv(telnet_, buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void type(std::string_view text) { telnet_send(telnet_, text.data(), text.size()); }
  const VirtualScreen& screen() const { return screen_; }
  const std::string& data() const { return data_; }

 private:
  static constexpr unsigned char charset_option = 42;
  static constexpr telnet_telopt_t options[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
      {charset_option, TELNET_WILL, TELNET_DO},
      {-1, 0, 0},
  };

  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self) {
    auto& client = *static_cast<CharsetTelnetClient*>(self);
    if (event->type == TELNET_EV_DATA) {
      const std::string_view bytes(event->data.buffer, event->data.size);
      client.data_ += bytes;
      client.screen_.feed(bytes);
    } else if (event->type == TELNET_EV_SEND) {
      [[maybe_unused]] const ssize_t n = write(client.fd_, event->data.buffer, event->data.size);
    } else if (event->type == TELNET_EV_SUBNEGOTIATION && event->sub.telopt == charset_option &&
               event->sub.size > 0 && event->sub.buffer[0] == 1) {
      telnet_subnegotiation(telnet, charset_option, "\x02UTF-8", 6);  // ACCEPTED UTF-8
    }
  }

  int fd_;
  telnet_t* telnet_;
  VirtualScreen screen_{24, 80};
  std::string data_;
};

TEST_F(KorvaneLine, TelnetClientThatTakesTheCharsetOptionChoosesUtf8) {
  write_board("INTERRUPT");
  write_accented_node();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  CharsetTelnetClient client(ends[1]);
  std::unique_ptr<test_support::PrivateSystemLog> log;
  if (test_support::PrivateSystemLog::available())
    log = std::make_unique<test_support::PrivateSystemLog>();
  auto door = start("fd:" + std::to_string(ends[0]) + ",telnet,detect", {ends[0]}, 1, log.get());
  ASSERT_TRUE(client.wait_for_text(prompt)) << client.screen().text();
  EXPECT_TRUE(client.screen().contains(accented_row)) << client.screen().text();
  EXPECT_EQ(client.data().find("\x1b[6n"), std::string::npos);  // no need to ask the terminal
  client.type("\r");
  EXPECT_EQ(door->wait_exit(), 0);
  close(ends[0]);
  if (log) {
    EXPECT_EQ(log->lines(), std::vector<std::string>{"korvane: COM1: the caller's terminal speaks "
                                                     "UTF-8 (the telnet client chose it)"});
  }
}

// Debian's telnet client refuses the CHARSET option: the cursor reports, through it, find that its
// terminal reads UTF-8.
TEST_F(KorvaneLine, TelnetClientWithoutTheCharsetOptionIsAskedForTheCursor) {
  write_board("INTERRUPT");
  write_accented_node();
  test_support::TelnetCaller caller;
  PtyProgram& telnet = *caller.client;
  auto door =
      start("fd:" + std::to_string(caller.connection) + ",telnet,detect", {caller.connection});
  ASSERT_TRUE(telnet.wait_for_text(prompt)) << telnet.screen().text();
  EXPECT_TRUE(telnet.screen().contains(accented_row)) << telnet.screen().text();
  telnet.pump(std::chrono::milliseconds(200));
  EXPECT_EQ(prompt_row(telnet.screen()), prompt);
  telnet.type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

}  // namespace
