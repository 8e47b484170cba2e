// The sysop's longer actions in the real door on a real terminal: the shell, the chat, the node
// status and another node's chat request, read back as the sysop sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"

namespace {

using test_support::PtyProgram;
using test_support::VirtualScreen;

constexpr const char* f5 = "\x1b[15~";
constexpr const char* f10 = "\x1b[21~";
constexpr const char* alt_m = "\x1bm";
constexpr int bright_green = 10;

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

  std::string file(const std::string& name) const {
    std::ifstream in(board.path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test_support::TempBoard board;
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
  EXPECT_TRUE(screen.contains("Type EXIT to return to Korvane 1.0")) << screen.text();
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
