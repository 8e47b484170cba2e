#include "kit/files/fatal_error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/display/macros.h"
#include "kit/files/dos_file_layer.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_process.h"

using kit::session::PcboardSysFields;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string users_file(int records) {
  std::string bytes;
  for (int r = 0; r < records; ++r) bytes += std::string(400, static_cast<char>('A' + r));
  return bytes;
}

// The probe program, run on a pseudo-terminal in a directory that holds a USERS file and a
// PCBOARD.SYS that must come through untouched.
class FatalExit : public ::testing::Test {
 protected:
  FatalExit() {
    write("USERS", users_file(2));
    write("PCBOARD.SYS", pcboard_sys_bytes);
  }
  ~FatalExit() override { std::filesystem::remove_all(dir_); }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void write(std::string_view name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs the probe until its 15-second wait, ends the wait with a local key and gives the exit
  // code; the screen as it stood at the wait is kept in screen_text.
  int run(const std::vector<std::string>& arguments,
          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    test_support::PtyOptions options;
    options.directory = dir_;
    options.environment = environment;
    test_support::PtyProgram probe(std::string(TEST_PROGRAM_DIR) + "/fatal_probe", arguments,
                                   options);
    bool waiting = probe.wait_for_text("(15 second delay) Press (Enter):", 10s);
    screen_text = probe.screen().text();
    EXPECT_TRUE(waiting) << screen_text;
    probe.type("\r");
    // Far below the 15 seconds: the key ended the wait.
    const int code = probe.wait_exit(5s);
    screen_after_exit = probe.screen().text();
    return code;
  }

  std::string dir_ = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fatal-XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()));
  }();
  const std::string pcboard_sys_bytes = std::string(128, 'S');
  std::string screen_text;
  std::string screen_after_exit;  // the sysop's terminal once the door has given it back
};

TEST_F(FatalExit, LogsTwoLinesPerErrorShowsTheMessageAndEndsWith99) {
  EXPECT_EQ(run({"message", "Something broke"}), 99);
  EXPECT_NE(screen_text.find("Something broke"), std::string::npos);
  EXPECT_NE(screen_text.find(" in Probe 3.40 of 04-01-91"), std::string::npos);
  // A local caller is told nothing about returning to the board.
  EXPECT_EQ(screen_text.find("Fatal Error!  Returning to system..."), std::string::npos);
  // The door's screen stays on the terminal it gives back, the message on it once.
  const auto shown = screen_after_exit.find("Something broke");
  EXPECT_NE(shown, std::string::npos) << screen_after_exit;
  EXPECT_EQ(screen_after_exit.find("Something broke", shown + 1), std::string::npos)
      << screen_after_exit;

  // A message of the longest kind comes through whole.
  const std::string longest = "Second one " + std::string(244, 'x');
  EXPECT_EQ(run({"message", longest}), 99);
  std::vector<std::string> log = lines_of(read("$door.err"));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].ends_with(" in Probe 3.40 of 04-01-91")) << log[0];
  EXPECT_EQ(log[1], " Something broke");
  EXPECT_TRUE(log[2].ends_with(" in Probe 3.40 of 04-01-91")) << log[2];
  EXPECT_EQ(log[3], " " + longest);

  EXPECT_EQ(read("PCBOARD.SYS"), pcboard_sys_bytes);
  EXPECT_EQ(read("USERS"), users_file(2));
}

TEST_F(FatalExit, RemoteCallerIsToldTheDoorReturnsToTheBoard) {
  EXPECT_EQ(run({"remote", "Line trouble"}), 99);
  EXPECT_NE(screen_text.find("Fatal Error!  Returning to system..."), std::string::npos);
}

TEST_F(FatalExit, ErrorMessagesOfTheRecordHelpers) {
  struct Case {
    std::vector<std::string> arguments;
    std::string logged;
    std::string host_said = {};  // the host's side of the failure, on a line of its own
  };
  const std::string no_file =
      " NOFILE: host path " + path("NOFILE") + ": No such file or directory";
  const std::string users = " USERS: host path " + path("USERS");
  const Case cases[] = {
      {{"error", "Bad thing"}, " Error: Bad thing"},
      {{"load", "NOFILE", "0"}, " Error: [9,999] Can't open: NOFILE", no_file},
      {{"store", "NOFILE", "0"}, " Error: [9,998] Can't open: NOFILE", no_file},
      // The record just past the end passes the range test and reads nothing.
      {{"load", "USERS", "2"},
       " Error: READ FAILURE, FN=USERS B=400 N=0 P=800",
       users + ": the file ends 0 bytes into a read of 400"},
      {{"load", "USERS", "5"},
       " Error: ATTEMPTED READ BEYOND EOF, FN=USERS N=5 EOF=2",
       users + ": holds 2 whole records of 400 bytes"},
      {{"store", "USERS", "3"},
       " Error: ATTEMPTED WRITE BEYOND EOF, FN=USERS N=3 EOF=2",
       users + ": holds 2 whole records of 400 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    std::filesystem::remove(path("$door.err"));
    EXPECT_EQ(run(c.arguments), 99);
    std::vector<std::string> log = lines_of(read("$door.err"));
    ASSERT_EQ(log.size(), c.host_said.empty() ? 2u : 3u);
    EXPECT_EQ(log[1], c.logged);
    if (!c.host_said.empty()) {
      EXPECT_EQ(log[2], c.host_said);
    }
  }
  EXPECT_EQ(read("USERS"), users_file(2));
}

TEST_F(FatalExit, RunTimeFaultsEndThroughTheFatalPath) {
  struct Case {
    const char* action;
    const char* number;
  };
  std::vector<Case> cases = {{"fault", "216"}, {"exception", "217"}};
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator answers a huge request on its own terms.
  cases.push_back({"heap", "203"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::filesystem::remove(path("$door.err"));
    EXPECT_EQ(run({c.action}), 99);
    std::vector<std::string> log = lines_of(read("$door.err"));
    ASSERT_EQ(log.size(), 2u);
    // No "Error: " in front, and an address as segment:offset.
    std::string prefix = std::string(" Runtime error: ") + c.number + " PC=";
    ASSERT_TRUE(log[1].starts_with(prefix)) << log[1];
    std::string address = log[1].substr(prefix.size());
    ASSERT_EQ(address.size(), 9u) << address;
    EXPECT_EQ(address[4], ':');
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << address;
  }
}

TEST_F(FatalExit, CtrlCOnTheSysopsKeyboardDoesNothing) {
  test_support::PtyOptions options;
  options.directory = dir_;
  test_support::PtyProgram probe(std::string(TEST_PROGRAM_DIR) + "/fatal_probe",
                                 {"message", "still here"}, options);
  ASSERT_TRUE(probe.wait_for_text("(15 second delay)", 10s));
  probe.signal_from_terminal(SIGINT);
  probe.signal_from_terminal(SIGQUIT);
  probe.pump(300ms);
  EXPECT_EQ(probe.wait_exit(0ms), -1) << "the program ended on a break key";
  probe.type("\r");
  EXPECT_EQ(probe.wait_exit(5s), 99);
}

TEST_F(FatalExit, WithoutAScreenTheMessageGoesToStandardErrorAtOnce) {
  test_support::ProcessOptions options;
  options.directory = dir_;
  options.environment = {"TESCONSOLE=none"};
  const auto started = std::chrono::steady_clock::now();
  test_support::ProcessResult result = test_support::run_process(
      std::string(TEST_PROGRAM_DIR) + "/fatal_probe", {"message", "Nobody watching"}, options);
  // Far below the 15 seconds: nobody is there to press Enter.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(result.exit_code, 99);
  std::vector<std::string> errors = lines_of(result.errors);
  ASSERT_EQ(errors.size(), 2u) << result.errors;
  EXPECT_TRUE(errors[0].ends_with(" in Probe 3.40 of 04-01-91")) << errors[0];
  EXPECT_EQ(errors[1], " Nobody watching");
  // The error log is as it is with a screen.
  EXPECT_EQ(lines_of(read("$door.err")), errors);
}

// ---- In the test's own process: the record helpers that succeed, the counters and the trace.

class FatalErrorModule : public ::testing::Test {
 protected:
  test_support::LocalDoor door;
};

TEST_F(FatalErrorModule, RecordsAreReadAndWrittenInPlace) {
  door.board().write("USERS", users_file(2));
  const std::string name = door.board().path("USERS");
  std::array<std::uint8_t, 400> record{};

  kit::files::load_record(name, 1, record.data(), 400);
  EXPECT_EQ(record[0], 'B');
  EXPECT_EQ(record[399], 'B');

  // At the record count the record is appended; below it, written over.
  record.fill('Z');
  kit::files::store_record(name, 2, record.data(), 400);
  record.fill('Y');
  kit::files::store_record(name, 0, record.data(), 400);
  EXPECT_EQ(door.board().read("USERS"),
            std::string(400, 'Y') + std::string(400, 'B') + std::string(400, 'Z'));
}

TEST_F(FatalErrorModule, NameFileByHandleNamesTheHandlesFile) {
  door.board().write("ONE", "1");
  door.board().write("TWO", "2");
  auto one = kit::files::file_open(door.board().path("ONE"), 0);
  auto two = kit::files::file_open(door.board().path("TWO"), 0);
  kit::files::name_file_by_handle(one);
  EXPECT_EQ(kit::display::macros().param_4, door.board().path("ONE"));
  // Handles without a recorded name show the file named last.
  kit::files::name_file_by_handle(40);
  EXPECT_EQ(kit::display::macros().param_4, door.board().path("ONE"));
  kit::files::file_close(one);
  kit::files::file_close(two);
}

TEST_F(FatalErrorModule, ExcessiveInputErrorsEndTheSession) {
  const auto& keys = kit::terminal::key_input();
  kit::files::count_input_error(3);
  kit::files::count_input_error(3);
  EXPECT_FALSE(keys.session_ending);
  kit::files::count_input_error(3);
  EXPECT_TRUE(keys.session_ending);
  EXPECT_EQ(kit::files::fatal_errors().input_error_count, 3);
  EXPECT_TRUE(door.screen_contains("Excessive Input Errors!"));

  kit::files::count_input_error(0);
  EXPECT_EQ(kit::files::fatal_errors().input_error_count, 0);
}

TEST_F(FatalErrorModule, DisconnectWarning) {
  struct Case {
    int minutes_left;
    char run_mode;
    const char* shown;  // empty: no warning
  };
  const Case cases[] = {
      {1, '-', "Warning: Automatic disconnect in (1) minute!"},
      {3, '-', "Warning: Automatic disconnect in (3) minutes!"},
      {-2, '-', "Warning: Automatic disconnect in (0) minutes!"},
      {5, '-', ""},
      {3, 'K', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes_left);
    kit::files::fatal_error_init();
    kit::terminal::local_clear_screen();
    kit::session::set_environment(&kit::session::DoorEnvironment::run_mode, c.run_mode);
    // Logged on now with exactly the minutes left.
    door.set_time(10, 0, 0);
    kit::session::set_caller_field(PcboardSysFields::logon_minute, 600);
    kit::session::set_caller_field(PcboardSysFields::minutes_allowed,
                                   static_cast<std::int16_t>(c.minutes_left));
    kit::terminal::reset_line_counter(0);

    kit::files::check_disconnect_warning();
    std::string screen;
    for (int row = 1; row <= 3; ++row) screen += door.row(row) + "\n";
    if (*c.shown == '\0') {
      EXPECT_EQ(screen.find("Warning"), std::string::npos) << screen;
      continue;
    }
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    // The line editor is told to show its prompt again.
    EXPECT_GE(kit::terminal::output().line_counter, 2000);

    // Once for each value.
    kit::terminal::local_clear_screen();
    kit::files::check_disconnect_warning();
    EXPECT_EQ(door.row(1).find("Warning"), std::string::npos);
  }
}

TEST_F(FatalErrorModule, DebugTraceTakesTheDiagnosticsWhileOpen) {
  const auto& layer = kit::files::file_layer();
  kit::terminal::TextFile* console = &kit::terminal::console_output();
  EXPECT_EQ(layer.diagnostic_output, console);

  // A trace file that cannot be opened leaves the diagnostics where they were.
  kit::files::set_error_pause_ms(0);
  kit::session::set_resource_name(&kit::session::ResourceFiles::capture_file_name,
                                  door.board().path("missing/DEBUG.OUT"));
  kit::files::open_debug_trace();
  EXPECT_FALSE(kit::files::fatal_errors().debug_trace_open);
  EXPECT_FALSE(layer.debug_switch);
  EXPECT_EQ(layer.diagnostic_output, console);

  kit::session::set_resource_name(&kit::session::ResourceFiles::capture_file_name,
                                  door.board().path("DEBUG.OUT"));
  kit::files::open_debug_trace();
  EXPECT_TRUE(kit::files::fatal_errors().debug_trace_open);
  EXPECT_TRUE(layer.debug_switch);
  EXPECT_EQ(layer.diagnostic_output, &kit::files::debug_trace_file());
  kit::files::dos_exists(door.board().path("NOWHERE"));

  kit::files::close_debug_trace();
  EXPECT_FALSE(kit::files::fatal_errors().debug_trace_open);
  EXPECT_FALSE(layer.debug_switch);
  EXPECT_EQ(layer.diagnostic_output, console);
  EXPECT_NE(door.board().read("DEBUG.OUT").find("NOWHERE)? -> FALSE"), std::string::npos);
}

}  // namespace
