// The sysop's console from another login: the real door serves a caller on a socket with
// TESCONSOLE=attach, and `korvane --attach` runs on a pseudo-terminal of its own, read back
// through a terminal emulator as the sysop would see it.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/console/attach_protocol.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"

namespace {

using test_support::PtyProgram;
using test_support::ScreenLine;

constexpr const char* f5 = "\x1b[15~";
constexpr const char* f10 = "\x1b[21~";
constexpr const char* detach = "\x1d";
constexpr const char* prompt = "Press (Enter) to continue:";
constexpr const char* status_row = "ALICE SMITH - SPRINGFIELD";

bool same_line_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

class KorvaneAttach : public ::testing::Test {
 protected:
  // Where the door and `korvane --attach` look for the sockets: a directory of the test's own,
  // unless a test has them use the default under XDG_RUNTIME_DIR.
  void use_runtime_directory() {
    ASSERT_EQ(mkdir(board.path("run").c_str(), 0700), 0);
    settings = {{"TESCONSOLE", "attach"}, {"XDG_RUNTIME_DIR", board.path("run")}};
    sockets_ = board.path("run") + "/korvane";
  }
  const std::string& sockets() const { return sockets_; }
  std::string node_socket() const { return sockets() + "/node2"; }
  sockaddr_un node_address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", node_socket().c_str());
    return address;
  }

  // A caller on node 2, on a socket the door inherits as COM1; the door's console is the
  // attachable one and the door's own terminal is where the board would log its output.
  void start_door(int node_count = 1, int line_buffer = 0,
                  std::vector<std::pair<std::string, std::string>> environment = {},
                  const std::string& line_kind = "") {
    test_support::BoardSetup setup;
    setup.pcboard_dat_changes = {{52, "COM1"}, {91, "2"}};
    setup.driver_line = "INTERRUPT";
    setup.callers = {test_support::user("ALICE SMITH", "SPRINGFIELD")};
    // Node 1 is the caller's; the others' names differ all along, so that no two rows of the
    // listing look alike to the console's screen updates.
    setup.nodes.push_back({'T', "ALICE SMITH", "SPRINGFIELD"});
    names.clear();
    for (int n = 2; n <= node_count; ++n) {
      std::string name;
      for (unsigned seed = static_cast<unsigned>(n) * 2654435761u; name.size() < 25; seed *= 69069u)
        name += static_cast<char>('A' + (seed >> 27) % 26);
      names.push_back(name);
    }
    for (const std::string& name : names) setup.nodes.push_back({'T', name, name});
    test_support::write_board(board, setup);
    board.write("PCBOARD.SYS", test_support::record_bytes<kit::session::PcboardSysRecord>(
                                   {test_support::recent_remote_caller(2)}));

    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    if (line_buffer > 0) {
      setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &line_buffer, sizeof line_buffer);
      setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &line_buffer, sizeof line_buffer);
    }
    caller = std::make_unique<ScreenLine>(ends[1], 24, 80);
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.inherit_fds = {ends[0]};
    options.environment = std::move(environment);
    options.environment.emplace_back("TESCOM1", "fd:" + std::to_string(ends[0]) + line_kind);
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    door = std::make_unique<PtyProgram>(KORVANE_BIN,
                                        std::vector<std::string>{"DOOR.CNF", board.dir()}, options);
    close(ends[0]);
  }

  std::unique_ptr<PtyProgram> attach(std::vector<std::string> arguments = {"2"}, int rows = 25,
                                     int columns = 80) {
    test_support::PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    options.environment = settings;
    arguments.insert(arguments.begin(), "--attach");
    return std::make_unique<PtyProgram>(KORVANE_BIN, arguments, options);
  }

  test_support::ProcessResult listing() {
    test_support::ProcessOptions options;
    for (const auto& [name, value] : settings) options.environment.push_back(name + "=" + value);
    return test_support::run_process(KORVANE_BIN, {"--attach"}, options);
  }

  // The attach ended as it should: the exit code, the sysop's terminal as it was before.
  static void expect_ended(PtyProgram& sysop, int code, std::string_view said) {
    EXPECT_EQ(sysop.wait_exit(), code) << sysop.screen().text();
    EXPECT_TRUE(sysop.screen().contains(said)) << sysop.screen().text();
    EXPECT_TRUE(same_line_settings(sysop.settings(), sysop.initial_settings()));
  }

  // The caller's Enter at the prompt ends the door as always.
  void finish_session() {
    caller->type("\r");
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  }

  // The sysop detaches, and the session goes on to its end.
  void detach_and_finish(PtyProgram& sysop) {
    sysop.type(detach);
    expect_ended(sysop, 0, "detached");
    finish_session();
  }

  test_support::TempBoard board;
  std::unique_ptr<ScreenLine> caller;
  std::unique_ptr<PtyProgram> door;
  std::vector<std::string> names;
  std::string sockets_ = board.path("consoles");
  std::vector<std::pair<std::string, std::string>> settings = {
      {"TESCONSOLE", "attach:" + sockets_}};
};

TEST_F(KorvaneAttach, AttachedSysopSeesTheListingAndChatsWithTheCaller) {
  use_runtime_directory();
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  test_support::ProcessResult listed = listing();
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  EXPECT_NE(listed.output.find("2     ALICE SMITH"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(" -\n"), std::string::npos) << listed.output;

  auto sysop = attach();
  const test_support::VirtualScreen& screen = sysop->screen();
  // The screen so far is drawn at once, status rows and all.
  ASSERT_TRUE(sysop->wait_for_text(prompt)) << screen.text();
  EXPECT_TRUE(sysop->wait_for_text(status_row)) << screen.text();
  EXPECT_TRUE(sysop->wait_for_text("Transferring a file   ALICE SMITH")) << screen.text();
  listed = listing();
  EXPECT_NE(listed.output.find("attached"), std::string::npos) << listed.output;
  // A peer of another protocol version is told so, and the sysop attached is left alone.
  const test_support::ProcessResult other = test_support::run_process(
      "/bin/sh",
      {"-c", "printf 'H\\006\\000\\011A\\120\\000\\031\\000' | socat -t2 - UNIX-CONNECT:" +
                 node_socket()});
  EXPECT_NE(other.output.find("not a hello of protocol version 1"), std::string::npos)
      << other.output << other.errors;
  EXPECT_TRUE(sysop->wait_for_text(status_row)) << screen.text();
  struct stat made {};
  ASSERT_EQ(stat(sockets().c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(node_socket().c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0600u);

  sysop->type(f10);
  ASSERT_TRUE(caller->wait_for_text("Sysop CHAT active at")) << caller->screen().text();
  EXPECT_TRUE(sysop->wait_for_text("Press (ESC) to exit chat mode.")) << screen.text();
  sysop->type("hi caller");
  EXPECT_TRUE(caller->wait_for_text("hi caller")) << caller->screen().text();
  sysop->type("\x1b");
  EXPECT_TRUE(caller->wait_for_text("Sysop CHAT ended at")) << caller->screen().text();

  sysop->type(detach);
  expect_ended(*sysop, 0, "detached from the console of node 2");
  finish_session();
}

TEST_F(KorvaneAttach, DetachAndAttachAgainLeaveTheDoorAsItWas) {
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  // A terminal too small for the screen is told so, as the console's own terminal would be; a
  // signal to the attaching program is a detach.
  auto small = attach({"2"}, 24, 80);
  ASSERT_TRUE(small->wait_for_text("This screen needs 80 x 25; the terminal is 80 x 24"))
      << small->screen().text();
  ASSERT_EQ(kill(small->pid(), SIGTERM), 0);
  expect_ended(*small, 0, "the door goes on");
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 100}}) {
    auto sysop = attach({"2"}, rows, columns);
    ASSERT_TRUE(sysop->wait_for_text(prompt)) << sysop->screen().text();
    EXPECT_TRUE(sysop->wait_for_text(status_row)) << sysop->screen().text();
    sysop->type(detach);
    expect_ended(*sysop, 0, "the door goes on");
  }
  // A second sysop takes over from the first, who is told.
  auto first = attach();
  ASSERT_TRUE(first->wait_for_text(prompt)) << first->screen().text();
  auto second = attach({node_socket()});
  ASSERT_TRUE(second->wait_for_text(prompt)) << second->screen().text();
  expect_ended(*first, 0, "another sysop took over");
  // The sysop's terminal hanging up is a detach too: the caller goes on.
  ASSERT_EQ(kill(second->pid(), SIGHUP), 0);
  expect_ended(*second, 0, "detached");
  finish_session();
  EXPECT_FALSE(door->screen().contains("Carrier Lost"));
}

TEST_F(KorvaneAttach, CallerWhoHangsUpEndsTheDoorAndTheAttach) {
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  auto sysop = attach();
  ASSERT_TRUE(sysop->wait_for_text(prompt)) << sysop->screen().text();
  caller.reset();
  EXPECT_TRUE(sysop->wait_for_text("Carrier Lost ...")) << sysop->screen().text();
  expect_ended(*sysop, 0, "the console of node 2: the door has ended");
  EXPECT_TRUE(sysop->screen().contains("Minutes Used:")) << sysop->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  struct stat info {};
  EXPECT_NE(lstat(node_socket().c_str(), &info), 0);  // the socket went with the door
}

// The shell runs on the console's terminal, so the attached sysop has it.
TEST_F(KorvaneAttach, ShellOnTheAttachedConsole) {
  start_door(1, 0, {{"COMSPEC", TEST_PROGRAM_DIR "/shell_probe"}});
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  auto sysop = attach();
  ASSERT_TRUE(sysop->wait_for_text(prompt)) << sysop->screen().text();
  sysop->type(f5);
  ASSERT_TRUE(sysop->wait_for_text("probe>")) << sysop->screen().text();
  sysop->type("exit\r");
  ASSERT_TRUE(sysop->wait_for_text("Sysop back from DOS at")) << sysop->screen().text();
  detach_and_finish(*sysop);
}

TEST_F(KorvaneAttach, NoDoorAndAnEndedDoorAreToldApart) {
  // Nothing in the directory yet.
  auto sysop = attach();
  expect_ended(*sysop, 1, "no door serves the console of node 2");
  EXPECT_NE(listing().errors.find("no door offers its console in"), std::string::npos);

  // A socket a killed door left: the sysop is told, and the next door takes its place.
  ASSERT_EQ(mkdir(sockets().c_str(), 0700), 0);
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = node_address();
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(stale);
  sysop = attach();
  expect_ended(*sysop, 1, "the door that served the console of node 2 has ended");

  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  sysop = attach();
  ASSERT_TRUE(sysop->wait_for_text(status_row)) << sysop->screen().text();
  sysop->type(detach);
  expect_ended(*sysop, 0, "detached");
}

// A section of the guide, up to the next one.
std::string guide_section(std::string_view title) {
  std::ifstream file(EXAMPLES_DIR "/../docs/wiring-a-board.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string guide = text.str();
  const std::size_t start = guide.find("## " + std::string(title) + "\n");
  if (start == std::string::npos) return "";
  return guide.substr(start, guide.find("\n## ", start + 1) - start);
}

// The shell commands of a section, one per line, comments and blank lines left out.
std::vector<std::string> shell_commands(const std::string& section) {
  std::vector<std::string> commands;
  std::istringstream lines(section);
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      in_block = !in_block;
      continue;
    }
    if (!in_block) continue;
    line = line.substr(0, line.find('#'));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) commands.push_back(line);
  }
  return commands;
}

std::vector<std::string> words(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The guide's recipe as it is written: the door's call with the settings it gives (the caller's
// socket under the test's descriptor), then the sysop's commands, and the detach key it names.
TEST_F(KorvaneAttach, GuideRecipeWorksAsWritten) {
  const std::string section = guide_section("Watching a node from an ssh login");
  const std::vector<std::string> commands = shell_commands(section);
  ASSERT_GE(commands.size(), 3u);
  std::vector<std::pair<std::string, std::string>> door_settings;
  std::string line_kind;
  for (const std::string& word : words(commands[0])) {
    const std::size_t equals = word.find('=');
    if (word == "korvane") break;
    ASSERT_NE(equals, std::string::npos) << commands[0];
    const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
    if (name == "TESCOM1") {
      ASSERT_TRUE(value.starts_with("fd:3")) << value;
      line_kind = value.substr(4);
    } else {
      door_settings.emplace_back(name, value);
    }
  }
  ASSERT_EQ(door_settings,
            (std::vector<std::pair<std::string, std::string>>{{"TESCONSOLE", "attach"}}));
  use_runtime_directory();
  start_door(1, 0, {}, line_kind);
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();

  ASSERT_EQ(words(commands[1]), (std::vector<std::string>{"korvane", "--attach"}));
  EXPECT_NE(listing().output.find("2     ALICE SMITH"), std::string::npos);
  const std::vector<std::string> attach_words = words(commands[2]);
  ASSERT_EQ(attach_words.size(), 3u);
  ASSERT_EQ(attach_words[0] + " " + attach_words[1], "korvane --attach");
  auto sysop = attach({attach_words[2]});
  ASSERT_TRUE(sysop->wait_for_text(status_row)) << sysop->screen().text();
  ASSERT_NE(section.find("Ctrl-] detaches"), std::string::npos);
  detach_and_finish(*sysop);
}

// A node whose socket answers is another door's: this one runs on without offering its console.
TEST_F(KorvaneAttach, ANodeServedByAnotherDoorIsLeftToIt) {
  ASSERT_EQ(mkdir(sockets().c_str(), 0700), 0);
  const int other = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = node_address();
  ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(other, 1), 0);
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  EXPECT_TRUE(door->wait_for_text("door serves this node's console")) << door->screen().text();
  finish_session();
  struct stat info {};
  EXPECT_EQ(lstat(node_socket().c_str(), &info), 0);  // still the other door's
  close(other);
}

TEST_F(KorvaneAttach, OnlyTheDoorsUserRootAndTheDirectorysGroupMayAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the sysop as another user";
  // A directory its group may enter, as the guide's recipe makes it; the test's own directories
  // let everyone pass through to it.
  const gid_t sysops = 4242;
  ASSERT_EQ(chmod(board.dir().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sockets().c_str(), 0700), 0);
  ASSERT_EQ(chown(sockets().c_str(), 0, sysops), 0);
  ASSERT_EQ(chmod(sockets().c_str(), 02750), 0);
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  auto as_user = [&](const std::string& groups) {
    return std::make_unique<PtyProgram>(
        "/usr/bin/setpriv", std::vector<std::string>{"--reuid=65534", "--regid=65534", groups,
                                                     KORVANE_BIN, "--attach", node_socket()});
  };
  auto member = as_user("--groups=" + std::to_string(sysops));
  ASSERT_TRUE(member->wait_for_text(status_row)) << member->screen().text();
  member->type(detach);
  expect_ended(*member, 0, "detached");

  // Someone else cannot reach the socket; let in by a loosened mode, the door still refuses.
  ASSERT_EQ(chmod(sockets().c_str(), 02755), 0);
  auto stranger = as_user("--clear-groups");
  expect_ended(*stranger, 1, "Permission denied");
  ASSERT_EQ(chmod(node_socket().c_str(), 0666), 0);
  stranger = as_user("--clear-groups");
  expect_ended(*stranger, 1, "refused: uid 65534 may not att");
  finish_session();
}

TEST_F(KorvaneAttach, NobodyAttachedAndAStalledSysopHoldUpNoChat) {
  // The sysop starts a chat and leaves; the caller types on, far more than a pseudo-terminal
  // holds of the console's drawing, and sees every line come back.
  start_door();
  ASSERT_TRUE(caller->wait_for_text(prompt)) << caller->screen().text();
  auto sysop = attach();
  ASSERT_TRUE(sysop->wait_for_text(prompt)) << sysop->screen().text();
  sysop->type(f10);
  ASSERT_TRUE(sysop->wait_for_text("Press (ESC) to exit chat mode.")) << sysop->screen().text();
  sysop->type(detach);
  expect_ended(*sysop, 0, "detached");

  std::string line;
  auto type_on = [&](int first, int batches) {
    for (int batch = first; batch < first + batches; ++batch) {
      std::string typed;
      for (int n = 0; n < 20; ++n) {
        line = "line " + std::to_string(batch * 20 + n) + " ";
        for (unsigned seed = static_cast<unsigned>(batch * 20 + n + 1) * 2654435761u;
             line.size() < 70; seed *= 69069u)
          line += static_cast<char>('a' + (seed >> 27) % 26);
        typed += line + "\r";
      }
      caller->type(typed);
      ASSERT_TRUE(caller->wait_for_text(line)) << batch << "\n" << caller->screen().text();
    }
  };
  type_on(0, 100);
  // A sysop whose link stops taking the screen holds up nothing either.
  const int stalled = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const sockaddr_un address = node_address();
  ASSERT_EQ(connect(stalled, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string hello = platform::attach_hello_frame({platform::AttachPurpose::attach, 80, 25});
  ASSERT_EQ(send(stalled, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  type_on(100, 100);
  close(stalled);

  sysop = attach();
  EXPECT_TRUE(sysop->wait_for_text(line)) << sysop->screen().text();
  sysop->type("\x1b");
  EXPECT_TRUE(caller->wait_for_text("Sysop CHAT ended at")) << caller->screen().text();
  detach_and_finish(*sysop);
}

}  // namespace
