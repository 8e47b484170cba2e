// The door started by the board for a caller: PCBOARD.SYS read, checked and written back, and
// the ways a session ends early (not logged in, keyboard time-out, a caller without carrier).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/bbs_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pty_screen.h"
#include "tests/support/tmpfs_mount.h"
#include "util/text.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using kit::session::PcboardSysRecord;

std::string image_bytes(const PcboardSysRecord& image, std::string_view tail = {}) {
  return test_support::record_bytes<PcboardSysRecord>({image}) + std::string(tail);
}

class KorvaneRemote : public ::testing::Test {
 protected:
  void write_board(std::vector<std::pair<int, std::string>> changes = {}) {
    test_support::BoardSetup setup;
    setup.pcboard_dat_changes = std::move(changes);
    setup.callers = {test_support::user("ALICE SMITH", "SPRINGFIELD")};
    setup.nodes = {{'T', "ALICE SMITH", "SPRINGFIELD", ""}};
    test_support::write_board(board, setup);
  }

  // The door as the board's batch file runs it, on a clock that starts at 10:30, half an hour
  // after the caller logged on, and runs `speed` times as fast as it should; under strace with
  // the tracer's options when there are any.
  std::unique_ptr<test_support::PtyProgram> start(std::vector<std::string> extra = {},
                                                  int speed = 1,
                                                  std::vector<std::string> tracer = {}) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    std::vector<std::string> door{KORVANE_BIN, "DOOR.CNF", board.dir()};
    door.insert(door.end(), extra.begin(), extra.end());
    // The preloaded clock comes before the sanitizer's run time in the library order, and the
    // leak checker cannot run under a tracer.
    options.environment.emplace_back(
        "ASAN_OPTIONS",
        tracer.empty() ? "verify_asan_link_order=0" : "verify_asan_link_order=0:detect_leaks=0");
    const std::vector<std::string> faked =
        test_support::faketime_command("@2026-01-01 10:30:00 x" + std::to_string(speed), door);
    if (tracer.empty()) {
      return std::make_unique<test_support::PtyProgram>(
          faked.front(), std::vector<std::string>(faked.begin() + 1, faked.end()), options);
    }
    tracer.insert(tracer.begin(), {"-f", "-o", "/dev/null"});
    tracer.insert(tracer.end(), faked.begin(), faked.end());
    return std::make_unique<test_support::PtyProgram>("/usr/bin/strace", tracer, options);
  }

  // Runs the door to its prompt and answers it; the exit code, or -1 after a signal.
  int run_to_the_end(std::vector<std::string> tracer = {}) {
    auto door = start({}, 1, std::move(tracer));
    if (door->wait_for_text("Press (Enter) to continue:")) door->type("\r");
    // A failed write is reported after a pause of three seconds, then the fatal message comes.
    if (door->wait_for_text("(15 second delay)")) door->type("\r");
    return door->wait_exit();
  }

  // A caller on the board's own machine (no port to watch), the door at its prompt; null when it
  // never got there.
  std::unique_ptr<test_support::PtyProgram> start_at_prompt(int speed = 1) {
    PcboardSysRecord image = test_support::remote_caller(2);
    image.set(PcboardSysFields::connect_speed, "Local");
    board.write("PCBOARD.SYS", image_bytes(image));
    auto door = start({}, speed);
    if (door->wait_for_text("Press (Enter) to continue:")) return door;
    ADD_FAILURE() << door->screen().text();
    return nullptr;
  }

  // The door itself: faketime runs it as its child.
  static pid_t door_pid(const test_support::PtyProgram& program) { return program.child_pid(); }

  static void expect_terminal_given_back(const test_support::PtyProgram& program) {
    const termios now = program.settings();
    EXPECT_EQ(now.c_lflag, program.initial_settings().c_lflag);
    EXPECT_EQ(now.c_iflag, program.initial_settings().c_iflag);
    EXPECT_EQ(now.c_oflag, program.initial_settings().c_oflag);
  }

  // The close-down as it stands in the files: PCBOARD.SYS without a caller, and the caller's
  // record with the half hour booked.
  void expect_abnormal_end_written_back() {
    std::string written = board.read("PCBOARD.SYS");
    ASSERT_EQ(written.size(), 144u);
    EXPECT_EQ(written.substr(9, 119), std::string(119, ' '));
    std::string users = board.read("USERS");
    ASSERT_EQ(users.size(), 800u);
    kit::session::UserRecord caller;
    std::copy(users.begin() + 400, users.end(), caller.bytes().begin());
    EXPECT_EQ(caller.get(UserFields::last_time_on), "10:00");
    EXPECT_GE(caller.get(UserFields::elapsed_minutes), 31);
  }

  test_support::TempBoard board;
};

TEST_F(KorvaneRemote, LocalCallerGetsPcboardSysBackAsLongAsItCame) {
  write_board();
  PcboardSysRecord image = test_support::remote_caller(2);
  image.set(PcboardSysFields::connect_speed, "Local");
  std::string tail(56, '\x07');
  board.write("PCBOARD.SYS", image_bytes(image, tail));
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  EXPECT_TRUE(door->screen().contains("Transferring a file   ALICE SMITH"));
  door->type("\r");
  ASSERT_EQ(door->wait_exit(), 0) << door->screen().text();

  std::string written = board.read("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 200u);
  std::string original = image_bytes(image, tail);
  EXPECT_EQ(written.substr(84, 25), original.substr(84, 25));  // the caller is still there
  EXPECT_EQ(written.substr(144), tail);
}

TEST_F(KorvaneRemote, CallerNotLoggedInEndsTheDoor) {
  struct Case {
    const char* user_number;  // the two bytes of the field
    bool blank_name;
    const char* run_mode;  // empty: none given
    const char* shown;
    bool doorbat_deleted;
  } cases[] = {
      {"-1", false, "", "U=12,589", true},
      {"  ", false, "N", "U=8,224", true},
      {"\x05", true, "R", "U=5", true},
      {"\x05", true, "G", "U=5", false},
  };
  write_board();
  for (const Case& c : cases) {
    PcboardSysRecord image = test_support::remote_caller(2);
    image.set(PcboardSysFields::user_number_bytes, std::string(c.user_number, 2));
    if (c.blank_name) image.set(PcboardSysFields::full_name, "");
    board.write("PCBOARD.SYS", image_bytes(image));
    board.write("$DOOR.BAT", "@echo off\r\n");
    std::vector<std::string> extra;
    if (*c.run_mode) extra.emplace_back(c.run_mode);
    auto door = start(extra);
    ASSERT_TRUE(door->wait_for_text("(15 second delay)")) << door->screen().text();
    EXPECT_TRUE(door->screen().contains("Not Logged In or Invalid User Number in PCBOARD.SYS! " +
                                        std::string(c.shown)))
        << door->screen().text();
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 99);
    EXPECT_EQ(board.exists("$DOOR.BAT"), !c.doorbat_deleted) << c.run_mode;
    EXPECT_EQ(board.read("PCBOARD.SYS"), image_bytes(image));  // not written back
  }
}

TEST_F(KorvaneRemote, KeyboardTimeOutEndsTheSession) {
  write_board({{89, "1"}});
  auto door = start_at_prompt(30);
  ASSERT_TRUE(door);
  EXPECT_TRUE(door->wait_for_text("Keyboard Time Expired!", std::chrono::seconds(15)))
      << door->screen().text();
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
  std::string written = board.read("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 144u);
  EXPECT_EQ(written.substr(9, 119), std::string(119, ' '));
}

TEST_F(KorvaneRemote, TerminationEndsTheSessionAsTheSysopsDisconnectWould) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    write_board();
    auto door = start_at_prompt();
    ASSERT_TRUE(door);
    ASSERT_EQ(kill(door_pid(*door), signal_number), 0);
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
    expect_terminal_given_back(*door);
    std::string log = board.read("CALLER");
    EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
    EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
    expect_abnormal_end_written_back();
    std::filesystem::remove(board.path("CALLER"));
  }
}

// The sysop at the board's own keyboard is the caller: the terminal going away, by its own
// hang-up or by the board's SIGHUP, is the caller's line going, and the session ends at once as
// after a carrier loss, long before the keyboard time-out.
TEST_F(KorvaneRemote, HangUpInALocalCallersSessionEndsItAsALostCarrier) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "the terminal hangs up" : "the board sends SIGHUP");
    write_board({{89, "3"}});
    auto door = start_at_prompt();
    ASSERT_TRUE(door);
    const pid_t pid = door_pid(*door);
    ASSERT_GT(pid, 0);
    if (terminal)
      ASSERT_TRUE(door->hang_up());
    else
      ASSERT_EQ(kill(pid, SIGHUP), 0);
    // The board's faketime may go with the terminal; the door is watched by its own id.
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(kill(pid, 0), 0) << "still running 5 s after the hang-up";
    std::string log = board.read("CALLER");
    EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(log.find("Keyboard Time Expired!"), std::string::npos) << log;
    expect_abnormal_end_written_back();
    std::filesystem::remove(board.path("CALLER"));
  }
}

// A file the caller asks for by name (an answer that TESXMORE turns into DISP-name) is checked
// against the access list by the directory it is in on the host, whatever the name the caller
// gave: another drive letter, the host path, a relative name or a symbolic link elsewhere.
TEST_F(KorvaneRemote, AccessListEntryHoldsForEveryNameOfItsDirectory) {
  const std::string secret = board.make_directory("SECRET");
  board.make_directory("PUBLIC");
  board.write("SECRET/PLANS.TXT", "TOP SECRET PLANS\r\n");
  board.write("PUBLIC/README.TXT", "Welcome to the files\r\n");
  ASSERT_EQ(symlink("../SECRET/PLANS.TXT", board.path("PUBLIC/LINK.TXT").c_str()), 0);
  board.write("ACCESS.LST", "C:\\SECRET,*.*,200,\r\n");
  const std::string names[] = {"\\SECRET\\PLANS.TXT", "SECRET\\PLANS.TXT", secret + "/PLANS.TXT",
                               "D:\\PLANS.TXT", "C:\\PUBLIC\\LINK.TXT"};
  std::string table;
  for (std::size_t i = 0; i < std::size(names); ++i)
    table += "0 " + std::to_string(i) + " DISP-" + names[i] + "\r\n";
  table += "0 R DISP-C:\\PUBLIC\\README.TXT\r\n";
  board.write("TESXMORE", table);
  setenv("TESDRIVES", ("C=" + board.dir() + ",D=" + secret).c_str(), 1);
  for (std::size_t i = 0; i <= std::size(names); ++i) {
    const bool readme = i == std::size(names);
    SCOPED_TRACE(readme ? "README.TXT" : names[i]);
    write_board({{33, board.path("ACCESS.LST")}});
    auto door = start_at_prompt();
    ASSERT_TRUE(door);
    door->type((readme ? std::string("R") : std::to_string(i)) + "\r");
    // The caller is no expert: the refusal, or the file, ends in an Enter pause.
    door->pump(std::chrono::milliseconds(500));
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
    if (readme) {
      EXPECT_TRUE(door->screen().contains("Welcome to the files")) << door->screen().text();
    } else {
      EXPECT_TRUE(door->screen().contains("Insufficient Download Security for"))
          << door->screen().text();
      EXPECT_FALSE(door->screen().contains("TOP SECRET")) << door->screen().text();
    }
  }
  unsetenv("TESDRIVES");
}

// A close-down screen set to one of the board's own files would show the caller every record
// and password in it: it is not shown, and the log says why.
TEST_F(KorvaneRemote, BoardDataFileIsNeverShownAsADisplayFile) {
  for (const char* data_file : {"USERS", "PCBOARD.SYS", "PCBOARD.DAT", "USERNET.DAT"}) {
    SCOPED_TRACE(data_file);
    write_board({{47, board.path(data_file)}});
    auto door = start_at_prompt();
    ASSERT_TRUE(door);
    ASSERT_EQ(kill(door_pid(*door), SIGTERM), 0);
    EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();
    EXPECT_FALSE(door->screen().contains("THE BOARD ROOM")) << door->screen().text();  // USERS
    const std::string log = board.read("CALLER");
    EXPECT_NE(log.find("Not shown, a board data file: " + board.path(data_file).substr(0, 20)),
              std::string::npos)
        << log;
    std::filesystem::remove(board.path("CALLER"));
  }
}

TEST_F(KorvaneRemote, CallerWithoutCarrierIsLoggedOffAsTheBoardWould) {
  // An event at 10:00 that the caller, on since 10:00, has run into; no port to carry a line.
  write_board({{112, "-1"}, {113, "10:00"}, {114, "5"}, {116, "-1"}});
  board.write("EVENT.SYS", "rem nightly\r\n");
  PcboardSysRecord image = test_support::remote_caller(2);
  image.set(PcboardSysFields::port_speed, "2400");
  image.set(PcboardSysFields::sysop_next, 'X');
  board.write("PCBOARD.SYS", image_bytes(image));
  auto door = start();
  const test_support::VirtualScreen& screen = door->screen();
  ASSERT_TRUE(door->wait_for_text("Minutes Used: 31")) << screen.text();
  EXPECT_EQ(door->wait_exit(std::chrono::seconds(15)), 0) << screen.text();
  // The close-down and the status rows stay on the sysop's terminal; the shell starts below them.
  EXPECT_TRUE(screen.contains("Minutes Used: 31")) << screen.text();
  EXPECT_TRUE(screen.contains(" (2400) ALICE SMITH - SPRINGFIELD")) << screen.text();
  EXPECT_EQ(screen.row_text(screen.rows()), "") << screen.text();
  EXPECT_EQ(screen.cursor_row(), screen.rows());
  EXPECT_EQ(screen.cursor_column(), 1);

  std::string log = board.read("CALLER");
  EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
  EXPECT_NE(log.find("ALICE SMITH Off Abnormally"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(62, '*')), std::string::npos) << log;
  EXPECT_NE(log.find("Scheduled Event ran at"), std::string::npos) << log;

  std::string written = board.read("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 144u);
  EXPECT_EQ(written[8], 'X');
  EXPECT_EQ(written.substr(9, 119), std::string(119, ' '));
  EXPECT_TRUE(board.exists("ENDPCB"));
  EXPECT_TRUE(board.exists("EVENT.BAT"));
  EXPECT_FALSE(board.exists("EVENT.SYS"));

  std::string users = board.read("USERS");
  ASSERT_EQ(users.size(), 800u);
  kit::session::UserRecord caller;
  std::copy(users.begin() + 400, users.end(), caller.bytes().begin());
  EXPECT_EQ(caller.get(UserFields::last_date_on), "260101");
  EXPECT_EQ(caller.get(UserFields::last_time_on), "10:00");
  EXPECT_EQ(caller.get(UserFields::elapsed_minutes), 31);
}

TEST_F(KorvaneRemote, PcboardSysIsReplacedWholeWithItsOwnerAndMode) {
  write_board();
  PcboardSysRecord image = test_support::remote_caller(2);
  image.set(PcboardSysFields::connect_speed, "Local");
  const std::string old_file = image_bytes(image, std::string(56, '\x07'));
  board.write("PCBOARD.SYS", old_file);
  ASSERT_EQ(chmod(board.path("PCBOARD.SYS").c_str(), 0640), 0);
  const bool given_away = chown(board.path("PCBOARD.SYS").c_str(), 65534, 65534) == 0;
  ASSERT_EQ(run_to_the_end(), 0);
  const std::string new_file = board.read("PCBOARD.SYS");
  ASSERT_EQ(new_file.size(), old_file.size());
  struct stat info;
  ASSERT_EQ(stat(board.path("PCBOARD.SYS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (given_away) {
    EXPECT_EQ(info.st_uid, 65534u);
  }
  EXPECT_FALSE(board.exists("PCBOARD.$$$"));

  // Killed while the file is written, or just before it takes the old one's place: the board
  // finds the old file or the new one, whole.
  const std::vector<std::string> kills[] = {
      {"-P", board.path("PCBOARD.SYS"), "-e", "trace=write", "-e", "inject=write:signal=KILL"},
      {"-e", "trace=rename,renameat,renameat2", "-e",
       "inject=rename,renameat,renameat2:signal=KILL"},
  };
  for (const auto& kill : kills) {
    board.write("PCBOARD.SYS", old_file);
    run_to_the_end(kill);
    const std::string left = board.read("PCBOARD.SYS");
    EXPECT_TRUE(left == old_file || left == new_file) << kill.back() << ": " << left.size();
  }
}

TEST_F(KorvaneRemote, FailedWriteBackKeepsTheOldFilesWhole) {
  write_board();
  PcboardSysRecord image = test_support::remote_caller(2);
  image.set(PcboardSysFields::connect_speed, "Local");
  board.write("PCBOARD.SYS", image_bytes(image));
  const std::string users = board.read("USERS");

  // The user record is written in place: a write that fails leaves the old record as it was.
  for (const char* error : {"ENOSPC", "EIO"}) {
    EXPECT_EQ(run_to_the_end({"-P", board.path("USERS"), "-e", "trace=write", "-e",
                              std::string("inject=write:error=") + error}),
              99)
        << error;
    EXPECT_EQ(board.read("USERS"), users) << error;
    EXPECT_EQ(board.read("PCBOARD.SYS"), image_bytes(image)) << error;
  }

  // A full disk at the end of a session ended early: the new PCBOARD.SYS cannot be written. The
  // user record, which could be, is not written either, so the board finds the two as they were;
  // nothing is left beside them, and the failure is told on the sysop's screen or, without one, on
  // standard error.
  test_support::TmpfsMount disk(board.dir(), 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // The caller log is kept off the full disk: its failures would each pause the close-down.
  const test_support::TempDir log_dir;
  for (const bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "on the screen" : "on standard error");
    write_board({{30, log_dir.file("CALLER")}});
    board.write("PCBOARD.SYS", image_bytes(image));
    const std::string old_users = board.read("USERS");
    disk.fill();
    // The door's environment is this process's with the fixture's settings on top.
    if (!screen) setenv("TESCONSOLE", "none", 1);
    auto door = start();
    unsetenv("TESCONSOLE");
    ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
    // Ended early, the session has minutes to book into the caller's record.
    ASSERT_EQ(kill(door_pid(*door), SIGTERM), 0);
    EXPECT_TRUE(door->wait_for_text("WRITE FAILURE")) << door->screen().text();
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 99);
    EXPECT_EQ(board.read("PCBOARD.SYS"), image_bytes(image));
    EXPECT_EQ(board.read("USERS"), old_users);
    EXPECT_FALSE(board.exists("PCBOARD.$$$"));
    std::filesystem::remove(board.path("FILLER"));
  }
}

TEST_F(KorvaneRemote, CallerLogThatLosesItsLinesIsReportedAndTheSessionEnds) {
  const std::string disk_dir = board.make_directory("DISK");
  test_support::TmpfsMount disk(disk_dir, 64 * 1024);
  if (disk.mounted()) disk.fill();  // never the disk the tests run on
  const std::string on_disk = board.path("CALLER");
  struct Case {
    std::string log;
    std::vector<std::string> tracer;
    std::string report;
  } cases[] = {
      {disk_dir + "/CALLER", {}, "[39] on file [" + disk_dir + "/CALLER] during [WRITE]"},
      {on_disk,
       {"-P", on_disk, "-e", "trace=write", "-e", "inject=write:error=EIO"},
       "[31] on file [" + on_disk + "] during [WRITE]"},
      {board.path("NO-DIR/CALLER"), {}, "[DIR NOT FOUND] on file [" + board.path("NO-DIR/CALLER")},
  };
  for (const Case& c : cases) {
    if (c.log.starts_with(disk_dir) && !disk.mounted()) continue;  // a full disk needs root
    // A keyboard time-out of one minute ends the session early, which logs its lines.
    write_board({{30, c.log}, {89, "1"}});
    PcboardSysRecord image = test_support::remote_caller(2);
    image.set(PcboardSysFields::connect_speed, "Local");
    board.write("PCBOARD.SYS", image_bytes(image));
    auto door = start({}, 30, c.tracer);
    ASSERT_TRUE(door->wait_for_text("Keyboard Time Expired!", std::chrono::seconds(15)))
        << c.log << "\n"
        << door->screen().text();
    EXPECT_EQ(door->wait_exit(), 0) << c.log;
    EXPECT_NE(door->output().find(" DOS error " + c.report), std::string::npos) << c.log << "\n"
                                                                                << door->output();
    std::string written = board.read("PCBOARD.SYS");
    ASSERT_EQ(written.size(), 144u) << c.log;
    EXPECT_EQ(written.substr(9, 119), std::string(119, ' ')) << c.log;
  }
}

TEST_F(KorvaneRemote, CallersNameCannotForgeALogLine) {
  write_board({{89, "1"}});
  PcboardSysRecord image = test_support::remote_caller(2);
  image.set(PcboardSysFields::connect_speed, "Local");
  image.set(PcboardSysFields::full_name, "EVE\r\n      FORGED\x1a");
  board.write("PCBOARD.SYS", image_bytes(image));
  auto door = start({}, 30);
  ASSERT_TRUE(door->wait_for_text("Keyboard Time Expired!", std::chrono::seconds(15)))
      << door->screen().text();
  EXPECT_EQ(door->wait_exit(), 0);

  const std::string log = board.read("CALLER");
  ASSERT_EQ(log.size() % 64, 0u) << log;
  for (std::size_t at = 0; at < log.size(); at += 64) {
    const std::string line = log.substr(at, 62);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), util::is_control)) << line;
    EXPECT_EQ(log.substr(at + 62, 2), "\r\n") << line;
  }
  EXPECT_NE(log.find(" EVE        FORGED Off Abnormally"), std::string::npos) << log;
}

TEST_F(KorvaneRemote, UserRecordCutShortByAFullDiskIsPutBack) {
  // Caller 11's record runs from byte 4000 across the page boundary at 4096 into a hole: on a
  // full disk the write of its first 96 bytes goes through and the rest finds no room.
  const std::string disk_dir = board.make_directory("DISK");
  test_support::TmpfsMount disk(disk_dir, 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  write_board({{29, disk_dir + "/USERS"}});
  std::vector<kit::session::UserRecord> users(10, test_support::user("SYSOP", "THE BOARD ROOM"));
  users.push_back(test_support::user("ALICE SMITH", "SPRINGFIELD"));
  board.write("DISK/USERS", test_support::record_bytes(users).substr(0, 4096));
  ASSERT_EQ(truncate(board.path("DISK/USERS").c_str(), 11 * 400), 0);
  const std::string before = board.read("DISK/USERS");
  PcboardSysRecord image = test_support::remote_caller(11);
  image.set(PcboardSysFields::connect_speed, "Local");
  board.write("PCBOARD.SYS", image_bytes(image));
  disk.fill();

  // The sysop's disconnect books the call in the record: its date and time change.
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  ASSERT_EQ(kill(door_pid(*door), SIGTERM), 0);
  ASSERT_TRUE(door->wait_for_text("(15 second delay)")) << door->screen().text();
  EXPECT_TRUE(door->screen().contains("WRITE FAILURE, FN=" + disk_dir + "/USERS AX=96 CX=400"))
      << door->screen().text();
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 99);
  const std::string after = board.read("DISK/USERS");
  EXPECT_EQ(after.substr(0, 4000), before.substr(0, 4000));
  EXPECT_EQ(after.substr(4000), before.substr(4000)) << "the caller's record";
  EXPECT_EQ(board.read("PCBOARD.SYS"), image_bytes(image));
}

}  // namespace
