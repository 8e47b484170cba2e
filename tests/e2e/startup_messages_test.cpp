// What the door says when it cannot start, where the sysop looks: the screen, $door.err, and
// standard error when that is not the sysop's screen. The board is a copy of the example board,
// its files naming each other on drive C:.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ProcessResult;

class StartupMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  }

  // The door started by a script: no terminal of its own, standard error kept.
  ProcessResult run(const std::vector<std::string>& arguments,
                    std::vector<std::string> environment = {}) const {
    test_support::ProcessOptions options;
    options.directory = dir.path();
    options.environment = {"TESDRIVES=C=" + dir.path()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return test_support::run_process(KORVANE_BIN, arguments, options);
  }

  std::string door_err() const { return dir.exists("$door.err") ? dir.read("$door.err") : ""; }

  test_support::TempDir dir;
};

// Each ends at once with exit code 99 and the message in $door.err and on standard error; the
// host's reason follows it in both.
TEST_F(StartupMessages, FatalStartsAreToldWithoutAScreen) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;
    std::string host_said;
  };
  const std::string missing = dir.file("node9");
  const Case cases[] = {
      // The sysop at the console is the caller: without a console no key could ever come.
      {{"KORVANE.CNF", "C:\\", "LOCAL"},
       {"TESCONSOLE=none"},
       " Error: LOCAL needs a terminal: none is set (TESCONSOLE=none, or no controlling terminal)",
       ""},
      // Named as typed, not as the upper-cased PCBOARD.SYS path the open would have tried.
      {{"KORVANE.CNF", missing},
       {"TESCONSOLE=none"},
       " Error: System directory not found: " + missing,
       " " + missing + ": No such file or directory"},
      // The door's own configuration, whichever mode reads it.
      {{"NOPE.CNF", "C:\\"},
       {"TESCONSOLE=none"},
       " Error: [10,000] Can't open: NOPE.CNF",
       " NOPE.CNF: host path " + dir.file("NOPE.CNF") + ": No such file or directory"},
      // A sysop's terminal that does not open is no screen to wait for a key on.
      {{"NOPE.CNF", "C:\\"},
       {"TESCONSOLE=" + dir.file("no-tty")},
       " Error: [10,000] Can't open: NOPE.CNF",
       " the sysop's terminal " + dir.file("no-tty") +
           ": No such file or directory: no local screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(dir.file("$door.err"));
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = run(c.arguments, c.environment);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(result.exit_code, 99);
    const std::string log = door_err();
    EXPECT_NE(log.find(c.message + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("$NODE$"), std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
    EXPECT_NE(result.errors.find(c.message.substr(1)), std::string::npos) << result.errors;
    if (!c.host_said.empty()) {
      EXPECT_NE(log.find(c.host_said + "\r\n"), std::string::npos) << log;
      EXPECT_NE(result.errors.find(c.host_said.substr(1)), std::string::npos) << result.errors;
    }
  }
}

// A service's standard error is a socket to systemd's journal, which JOURNAL_STREAM names: the
// fatal error goes there, as to any standard error that is not the caller's line.
TEST_F(StartupMessages, FatalErrorReachesTheJournalsSocket) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  struct stat info {};
  ASSERT_EQ(fstat(ends[1], &info), 0);
  const std::string stream = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  const std::string drives = "C=" + dir.path();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || dup2(ends[1], 2) != 2) _exit(127);
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    setenv("TESCONSOLE", "none", 1);
    setenv("TESDRIVES", drives.c_str(), 1);
    execl(KORVANE_BIN, KORVANE_BIN, "NOPE.CNF", "C:\\", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  std::string journal;
  char buffer[512];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    journal.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 99);
  EXPECT_NE(journal.find("Error: [10,000] Can't open: NOPE.CNF"), std::string::npos) << journal;
}

// In local mode the door reads its configuration's listing files itself, and NONE names no file:
// the sysop sees which file, not a run-time error.
TEST_F(StartupMessages, LocalModeNamesTheConfigurationItCannotOpen) {
  for (const char* config : {"NOPE.CNF", "NONE"}) {
    SCOPED_TRACE(config);
    test_support::PtyOptions options;
    options.directory = dir.path();
    options.environment = {{"TESDRIVES", "C=" + dir.path()}};
    test_support::PtyProgram door(KORVANE_BIN, {config, "C:\\", "LOCAL"}, options);
    ASSERT_TRUE(door.wait_for_text("(15 second delay)")) << door.screen().text();
    EXPECT_TRUE(door.screen().contains(std::string("Error: [10,000] Can't open: ") + config))
        << door.screen().text();
    door.type("\r");
    EXPECT_EQ(door.wait_exit(), 99);
  }
}

// A line the board handed over for a session that has none is not used, and the sysop hears why.
TEST_F(StartupMessages, LineSetForASessionWithoutOneIsToldNotUsed) {
  ProcessResult local = run({"KORVANE.CNF", "C:\\"}, {"TESCONSOLE=none", "TESCOM1=stdio"});
  EXPECT_NE(local.errors.find("PCBOARD.SYS shows a local caller: TESCOM1 not used\n"),
            std::string::npos)
      << local.errors;
  // A caller on a line, on a node whose PCBOARD.DAT names no port; the first run has written
  // PCBOARD.SYS back.
  std::ifstream example(std::string(EXAMPLES_DIR) + "/PCBOARD.SYS", std::ios::binary);
  std::string sys{std::istreambuf_iterator<char>(example), std::istreambuf_iterator<char>()};
  sys.replace(18, 5, "9600 ");
  dir.write("PCBOARD.SYS", sys);
  ProcessResult remote = run({"KORVANE.CNF", "C:\\"}, {"TESCONSOLE=none", "TESCOM2=stdio"});
  EXPECT_NE(remote.errors.find("PCBOARD.DAT line 52 names no port: TESCOM2 not used\n"),
            std::string::npos)
      << remote.errors;
}

}  // namespace
