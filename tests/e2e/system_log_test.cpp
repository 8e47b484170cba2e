#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/node_files.h"
#include "tests/support/run_process.h"
#include "tests/support/system_log.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::PrivateSystemLog;

// Beside the messages the programs show, which stay as they are, the sysop is told the host's
// side of a failed file once, in the system log.
class SystemLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below may be
    // needed by a skipped test.
    if (!PrivateSystemLog::available())
      GTEST_SKIP() << "a private mount namespace for the system log needs root";
    // Two records make a board of two nodes, the first with a caller and the second blank. The
    // lock tests count on this: VOLPIX.DAT grows to 2 * 89 bytes, and 2 is a valid node number.
    dir.write("USERNET.DAT",
              test_support::usernet_file({{'A', "JOHN Q. PUBLIC", "ST. LOUIS"}, {' ', "", ""}}));
  }

  // Copies the top level only, without subdirectories. SetUp has already written a USERNET.DAT,
  // and copy_file throws when its target exists, hence the overwrite option.
  void copy_example_board() const {
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
  }

  test_support::TempDir dir;
  PrivateSystemLog log;
};

TEST_F(SystemLog, VolpixTellsTheHostPathAndReasonOfAFailedOpen) {
  struct Case {
    std::string usernet;
    std::string activity;
    std::string message;
    std::string told;
  };
  const std::string missing = dir.file("missing/VOLPIX.DAT");
  const Case cases[] = {
      {dir.file("USERNET.DAT"), missing, "Unable to access volpix.dat file - Halting ...",
       "volpix: " + missing + ": No such file or directory"},
      {"/dev/null", dir.file("VOLPIX.DAT"), "Unable to access usernet.dat file - Halting ...",
       "volpix: /dev/null: a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    test_support::ProcessResult result =
        log.run(VOLPIX_BIN, {c.usernet, c.activity, "DOORID.DAT", "1", "/L"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "\n" + c.message + "\n");
    // Standard error is neither the sysop's screen nor the caller's line: the line is there too.
    EXPECT_EQ("volpix: " + result.errors, c.told + "\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.told});
  }
}

// Standard error on a terminal: the sysop watching the batch file sees the line there too.
TEST_F(SystemLog, VolpixTellsATerminalOnStandardErrorAsWell) {
  // openpty gives two ends: what the child writes to program_side is read back from terminal.
  int terminal = -1;
  int program_side = -1;
  ASSERT_EQ(::openpty(&terminal, &program_side, nullptr, nullptr, nullptr), 0);
  const std::string missing = dir.file("missing/VOLPIX.DAT");
  std::vector<std::string> line =
      log.command(VOLPIX_BIN, {dir.file("USERNET.DAT"), missing, "DOORID.DAT", "1", "/L"});
  // The pointers lead into the strings of line, which must stay unchanged until execv. Building
  // the array before the fork leaves the child only system calls to make.
  std::vector<char*> argv;
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // Only standard error goes to the terminal; standard output is dropped so that it cannot mix
  // into the text read back. A failed execv gives 127, which the check for 1 catches.
  if (child == 0) {
    ::dup2(program_side, 2);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(program_side);
  // Waiting before reading works because one short line fits in the terminal's buffer; a child
  // with much more to say could block on its write and never exit.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string seen(4096, '\0');
  // The parent has closed its copy of the program side, so if the child wrote nothing this read
  // fails instead of blocking, and seen becomes empty.
  const ssize_t n = ::read(terminal, seen.data(), seen.size());
  ::close(terminal);
  seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::string told = missing + ": No such file or directory";
  // The terminal turns "\n" into "\r\n" on output. The line here lacks the "volpix: " prefix that
  // the log line carries.
  EXPECT_EQ(seen, told + "\r\n");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"volpix: " + told});
}

TEST_F(SystemLog, TheDoorTellsTheFileItsFatalErrorNamesOnce) {
  copy_example_board();
  struct Case {
    std::string drives;
    std::vector<std::string> arguments;
    std::string fatal;
    std::string told;
  };
  const Case cases[] = {
      {"C=" + dir.path(),
       {"NOPE.CNF", "C:\\"},
       " Error: [10,000] Can't open: NOPE.CNF",
       "korvane: NOPE.CNF: host path " + dir.file("NOPE.CNF") + ": No such file or directory"},
      // The drive's directory is taken as TESDRIVES spells it, so the system directory is not
      // there.
      {"C=" + dir.file("Board"),
       {"KORVANE.CNF", "C:\\", "LOCAL"},
       " Error: System directory not found: C:\\",
       "korvane: C:\\: host path " + dir.file("Board") + ": No such file or directory (" +
           dir.file("board") + " exists, in another case)"},
      // PCBOARD.DAT names the USERS file C:\USERS.
      {"D=" + dir.path(),
       {"KORVANE.CNF", "D:\\", "LOCAL"},
       " Error: [9,999] Can't open: C:\\USERS",
       "korvane: C:\\USERS: host path /USERS: No such file or directory (TESDRIVES sets no C:, so "
       "C: is /)"},
      {"C=" + dir.path(),
       {"E:\\KORVANE.CNF", "C:\\"},
       " Error: [10,000] Can't open: E:\\KORVANE.CNF",
       "korvane: E:\\KORVANE.CNF: no host path (TESDRIVES maps no E:)"},
      // The sysop's record 1 of an empty USERS file is just past its end: the read finds nothing.
      {"C=" + dir.file("board"),
       {"KORVANE.CNF", "C:\\", "LOCAL"},
       " Error: READ FAILURE, FN=C:\\USERS B=400 N=0 P=0",
       "korvane: C:\\USERS: host path " + dir.file("board/USERS") +
           ": the file ends 0 bytes into a read of 400"},
  };
  // The second board is in board/, and TESDRIVES spells it Board; its USERS file is empty.
  dir.make_directory("board");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(),
                                 dir.file("board/" + entry.path().filename().string()));
  dir.write("board/USERS", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal);
    std::filesystem::remove(dir.file("$door.err"));
    test_support::ProcessOptions options;
    options.directory = dir.path();
    options.environment = {"TESCONSOLE=none", "TESDRIVES=" + c.drives};
    test_support::ProcessResult result = log.run(KORVANE_BIN, c.arguments, options);
    EXPECT_EQ(result.exit_code, 99);
    EXPECT_NE(dir.read("$door.err").find(c.fatal), std::string::npos) << dir.read("$door.err");
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.told});
  }
}

// A file system without byte-range locks: the run goes on unlocked, and the sysop hears it once
// for each file however many records are locked.
TEST_F(SystemLog, AFileSystemWithoutLocksIsToldOncePerFile) {
  // strace makes the program's fcntl calls fail with ENOLCK, which stands for a file system
  // without locks. Its own trace goes to /dev/null, so the captured output is the program's.
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  test_support::ProcessOptions traced;
  traced.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check cannot run under a tracer
  test_support::ProcessResult result = log.run(
      "/usr/bin/strace",
      {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fcntl", "-e", "inject=fcntl:error=ENOLCK",
       VOLPIX_BIN, dir.file("USERNET.DAT"), dir.file("VOLPIX.DAT"), "DOORID.DAT", "1", "/L"},
      traced);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The caller's name in the record shows that the log-in was written although no lock was
  // granted.
  EXPECT_EQ(test_support::activity_record_at(dir.read("VOLPIX.DAT"), 0)
                .get(nodefiles::NodeActivityFields::name),
            "John Q. Public");
  const std::string unlocked =
      ": no record locks on this file system (No locks available); its records are read and "
      "written unlocked";
  // VOLPIX.DAT is extended to the number of nodes first.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"volpix: " + dir.file("VOLPIX.DAT") + unlocked,
                                      "volpix: " + dir.file("USERNET.DAT") + unlocked}));
}

TEST_F(SystemLog, ARecordLockHeldForSecondsIsToldWithItsHolder) {
  dir.write("VOLPIX.DAT", std::string(2 * 89, '\0'));
  const int fd = test_support::hold_record_lock(dir.file("VOLPIX.DAT"), 89, 89);  // node 2
  ASSERT_GE(fd, 0);
  // Let go once the wait is told, five seconds into it, however late the utility started.
  std::thread release([this, fd] {
    log.wait_for_line(60s);
    ::close(fd);
  });
  test_support::ProcessResult result = log.run(
      VOLPIX_BIN, {dir.file("USERNET.DAT"), dir.file("VOLPIX.DAT"), "DOORID.DAT", "2", "/O"});
  release.join();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  const std::string expected = "volpix: " + dir.file("VOLPIX.DAT") +
                               ": bytes 89 to 177 are locked by pid " + std::to_string(::getpid()) +
                               " (";
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(expected)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); waited 5 seconds so far")) << lines[0];
}

}  // namespace
