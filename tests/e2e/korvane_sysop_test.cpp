// The sysop's longer actions in the real door: the shell, the chat, the lock-out, the node
// status and another node's chat request, with the sysop's console on a pseudo-terminal and, for
// a caller, the caller's line on a socket; both screens are read back as people see them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using test_support::PtyProgram;
using test_support::ScreenLine;
using test_support::VirtualScreen;

constexpr const char* f5 = "\x1b[15~";
constexpr const char* f10 = "\x1b[21~";
constexpr const char* alt_m = "\x1bm";
constexpr const char* f2 = "\x1bOQ";
constexpr const char* alt_i = "\x1bi";
constexpr const char* prompt = "Press (Enter) to continue:";
constexpr int bright_green = 10, bright_white = 15;

// The first row that holds the text; 0 when none does.
int row_of(const VirtualScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.row_text(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// The foreground colour of the first cell of a text on the screen; -2 when it is not there.
int colour_of(const VirtualScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    const std::size_t column = screen.row_text(row).find(text);
    if (column != std::string::npos)
      return screen.cell(static_cast<int>(column) + 1, row).foreground;
  }
  return -2;
}

class KorvaneSysop : public ::testing::Test {
 protected:
  void write_board(std::vector<std::pair<int, std::string>> changes = {},
                   std::vector<test_support::UsernetNode> nodes = {}) {
    test_support::BoardSetup setup;
    setup.pcboard_dat_changes = std::move(changes);
    setup.nodes = nodes.empty() ? std::vector<test_support::UsernetNode>{{'T', "ALICE", "X"}}
                                : std::move(nodes);
    test_support::write_board(board, setup);
  }

  // The sysop's own session, at its prompt.
  std::unique_ptr<PtyProgram> start_local(
      std::vector<std::pair<std::string, std::string>> env = {}) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.environment = std::move(env);
    auto door = std::make_unique<PtyProgram>(
        KORVANE_BIN, std::vector<std::string>{"DOOR.CNF", board.dir(), "LOCAL"}, options);
    if (!door->wait_for_text("Press (Enter) to continue:")) ADD_FAILURE() << door->screen().text();
    return door;
  }

  // A caller of the board on node 2, on a socket the door inherits as COM1, at its prompt on both
  // screens (on the caller's alone with TESCONSOLE=none). The caller logged on a minute ago, so the
  // hour allowed does not run out; the clock is the host's own, as it is for the programs the door
  // runs.
  std::unique_ptr<PtyProgram> start_remote(
      std::vector<std::pair<std::string, std::string>> env = {}) {
    test_support::BoardSetup setup;
    setup.pcboard_dat_changes = {{52, "COM1"}};
    setup.driver_line = "INTERRUPT";
    setup.callers = {test_support::user("ALICE SMITH", "SPRINGFIELD")};
    setup.nodes = {{'T', "ALICE SMITH", "SPRINGFIELD"}};
    test_support::write_board(board, setup);
    board.write("PCBOARD.SYS", test_support::record_bytes<kit::session::PcboardSysRecord>(
                                   {test_support::recent_remote_caller(2)}));

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    caller = std::make_unique<ScreenLine>(ends[1], 24, 80);
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.inherit_fds = {ends[0]};
    const bool console =
        std::find(env.begin(), env.end(),
                  std::pair<std::string, std::string>("TESCONSOLE", "none")) == env.end();
    options.environment = std::move(env);
    options.environment.emplace_back("TESCOM1", "fd:" + std::to_string(ends[0]));
    auto door = std::make_unique<PtyProgram>(
        KORVANE_BIN, std::vector<std::string>{"DOOR.CNF", board.dir()}, options);
    close(ends[0]);
    if (!caller->wait_for_text(prompt) || (console && !door->wait_for_text(prompt))) {
      ADD_FAILURE() << door->screen().text() << "\n---\n" << caller->screen().text();
    }
    return door;
  }

  std::string file(const std::string& name) const {
    std::ifstream in(board.path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test_support::TempBoard board;
  std::unique_ptr<ScreenLine> caller;
};

// The command processor has the sysop's terminal to itself, as its foreground job: Ctrl-C there
// is the program's, and the door, its screen and its prompt come back after "exit".
TEST_F(KorvaneSysop, ShellRunsOnTheSysopsTerminalAndTheDoorComesBack) {
  write_board();
  auto door = start_local(
      {{"COMSPEC", TEST_PROGRAM_DIR "/shell_probe"}, {"PROBE_REPORT", board.path("report")}});
  const VirtualScreen& screen = door->screen();
  door->type(f5);
  ASSERT_TRUE(door->wait_for_text("probe>")) << screen.text();
  // The door's last words stay in view above the program's.
  EXPECT_GT(row_of(screen, "probe: fds"), row_of(screen, "Type EXIT to return to Korvane 1.0"))
      << screen.text();
  EXPECT_EQ(file("report"), "probe: fds 0 1 2\nprobe: ctrl-c default\nprobe: foreground job\n");

  door->type("\x03");
  ASSERT_TRUE(door->wait_for_text("probe: interrupted")) << screen.text();
  door->type("exit\r");
  ASSERT_TRUE(door->wait_for_text("Sysop back from DOS at")) << screen.text();
  EXPECT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << screen.text();
  EXPECT_FALSE(screen.contains("probe>")) << screen.text();  // the door's screen is drawn again
  EXPECT_TRUE(screen.row_text(screen.rows()).ends_with("(Home)=Help")) << screen.text();

  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
  const std::string log = file("CALLER");
  EXPECT_NE(log.find("Sysop exited to DOS at"), std::string::npos) << log;
  EXPECT_NE(log.find("Sysop back from DOS at"), std::string::npos) << log;
}

// With a caller on the line: the caller is told, then sees nothing of the shell, and what the
// caller types meanwhile waits for the door. The caller's line is no descriptor of the shell's.
TEST_F(KorvaneSysop, ShellLeavesTheCallerWaitingOnTheLine) {
  auto door = start_remote(
      {{"COMSPEC", TEST_PROGRAM_DIR "/shell_probe"}, {"PROBE_REPORT", board.path("report")}});
  ASSERT_TRUE(door && caller);
  door->type(f5);
  ASSERT_TRUE(door->wait_for_text("probe>")) << door->screen().text();
  EXPECT_TRUE(caller->wait_for_text("Sysop exited to DOS at")) << caller->screen().text();
  EXPECT_EQ(file("report"), "probe: fds 0 1 2\nprobe: ctrl-c default\nprobe: foreground job\n");
  caller->type("\r");  // the caller's answer to the prompt, while the shell runs
  door->pump(std::chrono::milliseconds(300));
  door->type("exit\r");
  EXPECT_TRUE(caller->wait_for_text("Sysop back from DOS at")) << caller->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  caller->pump(std::chrono::milliseconds(100));
  EXPECT_EQ(caller->output().find("probe"), std::string::npos) << caller->output();
  EXPECT_EQ(caller->output().find("Type EXIT"), std::string::npos) << caller->output();
}

// The command processor is the sysop's, and a caller who hangs up meanwhile does not take it
// away: once it ends, the session ends at once as after a carrier loss.
TEST_F(KorvaneSysop, CallerHangingUpDuringTheShellEndsTheSessionWhenItReturns) {
  auto door = start_remote(
      {{"COMSPEC", TEST_PROGRAM_DIR "/shell_probe"}, {"PROBE_REPORT", board.path("report")}});
  ASSERT_TRUE(door && caller);
  door->type(f5);
  ASSERT_TRUE(door->wait_for_text("probe>")) << door->screen().text();
  caller.reset();
  door->pump(std::chrono::milliseconds(500));
  door->type("exit\r");
  EXPECT_EQ(door->wait_exit(std::chrono::seconds(5)), 0) << door->screen().text();
  const std::string log = file("CALLER");
  EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
  EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
}

// The sysop's screen on a terminal of its own (TESCONSOLE), not the one the door was started on:
// the command processor gets it as the controlling terminal of a session of its own, so Ctrl-C
// there still reaches the program alone.
TEST_F(KorvaneSysop, ShellOnAConsoleThatIsNotTheDoorsTerminal) {
  write_board();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const winsize size{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  ScreenLine console(master, 25, 80);
  test_support::PtyOptions options;
  options.directory = board.dir();
  options.environment = {{"TESCONSOLE", ptsname(master)},
                         {"COMSPEC", TEST_PROGRAM_DIR "/shell_probe"},
                         {"PROBE_REPORT", board.path("report")}};
  PtyProgram door(KORVANE_BIN, {"DOOR.CNF", board.dir(), "LOCAL"}, options);
  ASSERT_TRUE(console.wait_for_text(prompt)) << console.screen().text();
  console.type(f5);
  ASSERT_TRUE(console.wait_for_text("probe>")) << console.screen().text();
  EXPECT_EQ(file("report"), "probe: fds 0 1 2\nprobe: ctrl-c default\nprobe: foreground job\n");
  console.type("\x03");
  ASSERT_TRUE(console.wait_for_text("probe: interrupted")) << console.screen().text();
  console.type("exit\r");
  ASSERT_TRUE(console.wait_for_text("Sysop back from DOS at")) << console.screen().text();
  console.type("\r");
  EXPECT_EQ(door.wait_exit(), 0) << console.screen().text();
}

TEST_F(KorvaneSysop, MissingCommandProcessorComesBackAtOnce) {
  write_board();
  auto door = start_local({{"COMSPEC", board.path("NO-SUCH-SHELL")}});
  door->type(f5);
  EXPECT_TRUE(door->wait_for_text("Sysop back from DOS at")) << door->screen().text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
}

TEST_F(KorvaneSysop, ChatInTheSysopsOwnSession) {
  write_board();
  board.write("TESCHAT", "The sysop is here\r\n");
  auto door = start_local();
  const VirtualScreen& screen = door->screen();
  door->type(f10);
  ASSERT_TRUE(door->wait_for_text("The sysop is here")) << screen.text();
  EXPECT_TRUE(screen.contains("Press (ESC) to exit chat mode.  Sysop CHAT active at"));
  door->type("hello there");
  ASSERT_TRUE(door->wait_for_text("hello there")) << screen.text();
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.row_text(row) == "hello there") {
      EXPECT_EQ(screen.cell(1, row).foreground, bright_green);
    }
  }
  door->type("\x1b");
  ASSERT_TRUE(door->wait_for_text("Sysop CHAT ended at")) << screen.text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
}

// Both see every character; each side's typing in its own colour on both screens. The caller's
// Esc is typed into the chat, the sysop's ends it.
TEST_F(KorvaneSysop, ChatBothWays) {
  auto door = start_remote();
  ASSERT_TRUE(door && caller);
  const VirtualScreen& sysop = door->screen();
  const VirtualScreen& line = caller->screen();
  door->type(f10);
  ASSERT_TRUE(caller->wait_for_text("Sysop CHAT active at")) << line.text();
  EXPECT_TRUE(door->wait_for_text("Press (ESC) to exit chat mode.")) << sysop.text();
  EXPECT_FALSE(line.contains("Press (ESC)"));  // the sysop's own reminder

  caller->type("hello sysop\x1b");
  ASSERT_TRUE(door->wait_for_text("hello sysop")) << sysop.text();
  door->type("\rhi caller");
  ASSERT_TRUE(caller->wait_for_text("hi caller")) << line.text();
  ASSERT_TRUE(door->wait_for_text("hi caller")) << sysop.text();
  ASSERT_TRUE(caller->wait_for_text("hello sysop")) << line.text();
  for (const VirtualScreen* screen : {&sysop, &line}) {
    EXPECT_EQ(colour_of(*screen, "hello sysop"), bright_white) << screen->text();
    EXPECT_EQ(colour_of(*screen, "hi caller"), bright_green) << screen->text();
  }
  EXPECT_FALSE(sysop.contains("CHAT ended"));

  door->type("\x1b");
  EXPECT_TRUE(caller->wait_for_text("Sysop CHAT ended at")) << line.text();
  caller->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << sysop.text();
  const std::string log = file("CALLER");
  EXPECT_NE(log.find("Sysop CHAT ended at"), std::string::npos) << log;
}

// The caller who hangs up in a chat ends it, and the session with it.
TEST_F(KorvaneSysop, CarrierLossEndsTheChat) {
  auto door = start_remote();
  ASSERT_TRUE(door && caller);
  door->type(f10);
  ASSERT_TRUE(caller->wait_for_text("Sysop CHAT active at")) << caller->screen().text();
  caller.reset();
  EXPECT_TRUE(door->wait_for_text("Sysop CHAT ended at")) << door->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  EXPECT_NE(file("CALLER").find("Carrier Lost"), std::string::npos) << file("CALLER");
}

// Under a caller on a line, the sysop's terminal hanging up takes only the console away: the
// caller's session goes on to its normal end.
TEST_F(KorvaneSysop, TerminalHangUpLeavesTheCallersSessionGoingOn) {
  auto door = start_remote();
  ASSERT_TRUE(door && caller);
  ASSERT_TRUE(door->hang_up());
  caller->pump(std::chrono::milliseconds(1500));
  caller->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << caller->screen().text();
  const std::string sys = file("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 144u);
  EXPECT_NE(sys.substr(9, 119), std::string(119, ' '));  // the caller is still on
  EXPECT_EQ(file("CALLER").find("Off Abnormally"), std::string::npos) << file("CALLER");
}

// A SIGHUP another process sends is the board saying that the caller has gone, whether the
// sysop's console is there or not: the session ends as after a carrier loss.
TEST_F(KorvaneSysop, HangUpSentByTheBoardEndsTheSessionAsALostCarrier) {
  for (const char* console : {"", "none"}) {
    SCOPED_TRACE(console);
    std::vector<std::pair<std::string, std::string>> env;
    if (*console) env.emplace_back("TESCONSOLE", console);
    auto door = start_remote(env);
    ASSERT_TRUE(door && caller);
    ASSERT_EQ(kill(door->pid(), SIGHUP), 0);
    EXPECT_EQ(door->wait_exit(std::chrono::seconds(5)), 0) << caller->screen().text();
    const std::string log = file("CALLER");
    EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(file("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    std::filesystem::remove(board.path("CALLER"));
  }
}

TEST_F(KorvaneSysop, LockOutLeavesTheCallerAtSecurityLevelZero) {
  auto door = start_remote();
  ASSERT_TRUE(door && caller);
  door->type(f2);
  EXPECT_TRUE(caller->wait_for_text("Automatic Lock-Out completed!")) << caller->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  const std::string users = board.read("USERS");
  ASSERT_EQ(users.size(), 800u);
  kit::session::UserRecord record;
  std::copy(users.begin() + 400, users.end(), record.bytes().begin());
  EXPECT_EQ(record.get(UserFields::security_level), 0);
  EXPECT_NE(file("CALLER").find("Automatic Lock-Out completed!"), std::string::npos);
}

// The file to read as the caller's typing is the sysop's to name: the caller's answer waits.
TEST_F(KorvaneSysop, OnlyTheSysopNamesTheInputFile) {
  auto door = start_remote();
  ASSERT_TRUE(door && caller);
  board.write("KEYS.TXT", "x");
  door->type(alt_i);
  ASSERT_TRUE(caller->wait_for_text("Input from what file:")) << caller->screen().text();
  caller->type("KEYS.TXT\r");
  door->pump(std::chrono::milliseconds(300));
  const VirtualScreen& sysop = door->screen();
  EXPECT_TRUE(sysop.row_text(sysop.cursor_row()).starts_with("Input from what file:"))
      << sysop.text();
  EXPECT_FALSE(sysop.contains("KEYS.TXT")) << sysop.text();
  door->type("\r");  // none: and the caller's waiting Enter then answers the door's prompt
  EXPECT_EQ(door->wait_exit(), 0) << sysop.text();
}

TEST_F(KorvaneSysop, NodeStatusListsEveryNode) {
  write_board({}, {{'T', "ALICE SMITH", "SPRINGFIELD"}, {' ', "", ""}, {'A', "BOB", ""}});
  auto door = start_local();
  const VirtualScreen& screen = door->screen();
  door->type(alt_m);
  ASSERT_TRUE(door->wait_for_text(" 3     Available for Chat      BOB")) << screen.text();
  EXPECT_TRUE(screen.contains(" 1     Transferring a File     ALICE SMITH - SPRINGFIELD"));
  EXPECT_TRUE(screen.contains(" 2     No Caller this Node"));
  // The prompt the listing wrote over is shown again, and still answers.
  EXPECT_TRUE(door->wait_until([](const VirtualScreen& s) {
    return s.row_text(s.cursor_row()).starts_with("Press (Enter) to continue:");
  })) << screen.text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
}

// On node 2 of a multi-node board, the caller on node 3 has asked for a chat: its record's status
// letter is followed by the node it asks for.
TEST_F(KorvaneSysop, ChatRequestFromAnotherNodeIsAnnounced) {
  write_board({{90, "-1"}, {91, "2"}, {93, "1"}},
              {{'A', "ALICE", ""}, {'T', "ME", ""}, {'R', "BOB", "SHELBYVILLE"}});
  std::string usernet = board.read("USERNET.DAT");
  usernet[2 * 53 + 1] = '2';
  board.write("USERNET.DAT", usernet);
  board.write("TESREQ", "Press F10 to answer\r\n");
  auto door = start_local();
  const VirtualScreen& screen = door->screen();
  EXPECT_TRUE(door->wait_for_text("(BOB) on node (3) wants to CHAT with you!")) << screen.text();
  EXPECT_TRUE(door->wait_for_text("Press F10 to answer")) << screen.text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
}

}  // namespace
