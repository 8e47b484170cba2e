// The door under boards other than PCBoard: their drop files (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF)
// and the caller's line they hand over, on a board that keeps no PCBoard file; the files go one
// way, and volpix keeps the node file such a board has not got.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"
#include "tests/support/telnet_caller.h"

namespace {

using test_support::PtyProgram;
using test_support::ScreenLine;
using test_support::text_attribute;

constexpr const char* prompt = "Press (Enter) to continue:";
constexpr const char* node_row = "Transferring a file   ALICE SMITH";

using test_support::door32_sys_lines;

// DOOR.SYS on COM1 for a caller without colours.
std::vector<std::string> door_sys_on_com1() {
  std::vector<std::string> lines = test_support::door_sys_lines();
  lines[0] = "COM1:";
  lines[19] = "NG";
  return lines;
}

// DORINFO1.DEF on COM1 for a caller with colours.
std::vector<std::string> dorinfo_on_com1() {
  std::vector<std::string> lines = test_support::dorinfo_def_lines();
  lines[3] = "COM1";
  lines[4] = "19200 BAUD,N,8,1";
  lines[9] = "1";
  return lines;
}

class KorvaneDropFiles : public ::testing::Test {
 protected:
  // A board that keeps no PCBoard file: the door's configuration and the node files alone.
  void SetUp() override {
    board.write("USERNET.DAT", test_support::usernet_file({{'T', "ALICE SMITH", "SPRINGFIELD"}}));
    board.write("VOLPIX.DAT", "");
    board.write_lines("DOOR.CNF",
                      {"INTERRUPT", board.path("USERNET.DAT"), board.path("VOLPIX.DAT")});
  }

  std::unique_ptr<PtyProgram> start(
      std::vector<std::string> arguments, std::vector<int> inherit = {},
      std::vector<std::pair<std::string, std::string>> settings = {}) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.inherit_fds = std::move(inherit);
    options.environment.emplace_back("TESCOM1", "");
    for (const auto& setting : settings) options.environment.push_back(setting);
    return std::make_unique<PtyProgram>(KORVANE_BIN, arguments, options);
  }

  // The board's files and their contents, to see that a run changed and made none.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(board.dir())) {
      const std::string name = entry.path().filename();
      contents[name] = board.read(name);
    }
    return contents;
  }

  test_support::TempBoard board;
};

TEST_F(KorvaneDropFiles, Door32TelnetCallerSeesTheListingInColour) {
  test_support::TelnetCaller caller;
  PtyProgram& telnet = *caller.client;
  const int connection = caller.connection;

  // Boards on Linux write the file's name in lower case.
  board.write_lines("door32.sys", door32_sys_lines(2, connection));
  const auto before = files();
  auto door = start({"DOOR.CNF", board.path("door32.sys")}, {connection});
  ASSERT_TRUE(telnet.wait_for_text(prompt)) << telnet.screen().text();
  EXPECT_TRUE(telnet.screen().contains(node_row)) << telnet.screen().text();
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
  EXPECT_TRUE(door->screen().contains("Mary Jones")) << door->screen().text();
  const std::uint8_t shown = text_attribute(door->screen(), "ALICE SMITH");
  EXPECT_NE(shown, 0x07);  // a colour, not the plain grey of no colours
  EXPECT_EQ(text_attribute(telnet.screen(), "ALICE SMITH"), shown);
  // The sysop's lock-out needs the caller's USERS record, which this board keeps to itself.
  door->type("\x1bOQ");
  EXPECT_TRUE(door->wait_for_text("Lock-out not done: the board keeps this caller's record."))
      << door->screen().text();

  telnet.type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  // Nothing written back, nothing made: no PCBOARD.SYS, no USERS.
  EXPECT_EQ(files(), before);
}

// DOOR.SYS with the line on the command line, DORINFO1.DEF found in the directory with the line
// in TESCOM1, and a DOOR32.SYS whose handle TESCOM1 overrides.
TEST_F(KorvaneDropFiles, EachFormatOnASocketLine) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
    bool named;   // the file named as the second parameter, rather than its directory
    bool option;  // the line named by --line, rather than TESCOM1
    bool colours;
  };
  const Case cases[] = {
      {"DOOR.SYS", door_sys_on_com1(), true, true, false},
      {"dorinfo1.def", dorinfo_on_com1(), false, false, true},
      {"DOOR32.SYS", door32_sys_lines(2, 77), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ScreenLine caller(ends[1]);
    board.write_lines(c.file, c.lines);
    const auto before = files();
    const std::string line = "fd:" + std::to_string(ends[0]);
    std::vector<std::string> arguments{"DOOR.CNF", c.named ? board.path(c.file) : board.dir()};
    std::vector<std::pair<std::string, std::string>> settings;
    if (c.option) {
      arguments.insert(arguments.begin(), {"--line", line});
    } else {
      settings.emplace_back("TESCOM1", line);
    }
    auto door = start(arguments, {ends[0]}, settings);
    ASSERT_TRUE(caller.wait_for_text(prompt)) << caller.screen().text();
    EXPECT_TRUE(caller.screen().contains(node_row)) << caller.screen().text();
    EXPECT_EQ(text_attribute(caller.screen(), "ALICE SMITH") != 0x07, c.colours);
    caller.type("\r");
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
    EXPECT_EQ(files(), before);
    close(ends[0]);
    std::filesystem::remove(board.path(c.file));
  }
}

// The sysop trying the door on such a board: local mode needs no PCBoard file either.
TEST_F(KorvaneDropFiles, LocalModeUnderAnotherBoard) {
  board.write_lines("door32.sys", door32_sys_lines(2, 77));
  const auto before = files();
  auto door = start({"DOOR.CNF", board.dir(), "LOCAL"});
  ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
  EXPECT_TRUE(door->screen().contains(node_row)) << door->screen().text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  EXPECT_EQ(files(), before);
}

TEST_F(KorvaneDropFiles, BrokenDropFileIsFatalAndNamesItsLine) {
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  };
  std::vector<std::string> bad_minutes = door32_sys_lines(0, 0);
  bad_minutes[8] = "lots";
  const Case cases[] = {
      {{"2", "5", "38400"}, "door32.sys: holds 3 lines, DOOR32.SYS needs 11"},
      {bad_minutes, "door32.sys line 9: the minutes left is not a number"},
      {door32_sys_lines(2, 77), "door32.sys line 2: the handle 77 is not an open descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    board.write_lines("door32.sys", c.lines);
    std::filesystem::remove(board.path("$door.err"));
    auto door = start({"DOOR.CNF", board.path("door32.sys")});
    EXPECT_TRUE(door->wait_for_text(c.message)) << door->screen().text();
    if (door->wait_for_text("(15 second delay)", std::chrono::seconds(5))) door->type("\r");
    EXPECT_EQ(door->wait_exit(), 99);
    EXPECT_NE(board.read("$door.err").find(c.message), std::string::npos);
  }
}

// DOOR32.SYS hands the caller's line over itself: a start that fails once the file has been read
// is told to the caller on that line.
TEST_F(KorvaneDropFiles, FatalStartIsToldOnTheHandedOverLine) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ScreenLine caller(ends[1]);
  board.write_lines("DOOR32.SYS", door32_sys_lines(1, ends[0]));
  auto door = start({"NOPE.CNF", board.dir()}, {ends[0]});
  EXPECT_TRUE(caller.wait_for_text("Fatal Error!  Returning to system...")) << caller.output();
  EXPECT_TRUE(caller.screen().contains("Error: [10,000] Can't open: NOPE.CNF"))
      << caller.screen().text();
  if (door->wait_for_text("(15 second delay)", std::chrono::seconds(5))) door->type("\r");
  EXPECT_EQ(door->wait_exit(), 99);
  close(ends[0]);
}

// A board's log-on, activity and log-off hooks keep USERNET.DAT with volpix; the door's listing
// shows each step. The caller here is at the board's keyboard (comm type 0).
TEST_F(KorvaneDropFiles, NodeFileKeptByVolpixSeenByTheListing) {
  const std::string usernet = board.path("USERNET.DAT");
  auto volpix = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--no-pcboard");
    const test_support::ProcessResult result = test_support::run_process(VOLPIX_BIN, arguments);
    EXPECT_EQ(result.exit_code, 0) << result.output;
  };
  volpix({"create", usernet, "2"});
  board.write_lines("door32.sys", door32_sys_lines(0, 0));
  const struct {
    std::vector<std::string> hook;
    const char* row;  // what node 2's row shows
  } steps[] = {
      {{"logon", usernet, "2", "O", "MARY JONES", "TROY, NY"},
       "2  Logging into system   MARY JONES                 TROY, NY"},
      {{"activity", usernet, "2", "t"},
       "2  Transferring a file   MARY JONES                 TROY, NY"},
      {{"logoff", usernet, "2"}, "2  No Caller This Node"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.row);
    volpix(step.hook);
    auto door = start({"DOOR.CNF", board.dir()});
    ASSERT_TRUE(door->wait_for_text(prompt)) << door->screen().text();
    EXPECT_TRUE(door->screen().contains(step.row)) << door->screen().text();
    EXPECT_TRUE(door->screen().contains("1  No Caller This Node")) << door->screen().text();
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  }
}

}  // namespace
