/*
 * Follows a drop file from the command line into the session. The parameters go to the door
 * environment, the search settles which file and kind is meant, and loading then fills the PCBoard
 * state, the user record, the board settings and the time left. All of these are shared by the
 * whole program, so the environment must be set up before the search, and the search must come
 * before the load. The tests stop after the search where only the choice of file matters, and load
 * where the resulting session does.
 */
#include "kit/session/drop_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "tests/support/bbs_fixture.h"
#include "util/file_names.h"

namespace kit::session {
namespace {

class DropFilesTest : public ::testing::Test {
 protected:
  // Closes the settings file reader, which is shared state, so that a file left open does not
  // reach the next test.
  void TearDown() override { readbas_close(); }

  // Runs the start-up steps as far as finding the drop file; a test that needs the session calls
  // load_drop_file() itself.
  void start(const std::vector<std::string>& parameters) {
    // The first entry is the program's name, as in main(). The others point into the strings of
    // parameters, which outlive the call.
    std::vector<const char*> argv{"DOOR"};
    for (const std::string& parameter : parameters) argv.push_back(parameter.c_str());
    door_environment_init(static_cast<int>(argv.size()), argv.data());
    // A test may call start() several times, so the previous choice has to go before the new
    // search.
    clear_drop_file();
    find_drop_file();
  }

  test_support::TempBoard board;
};

TEST_F(DropFilesTest, FoundByNameOrInTheDirectory) {
  struct Case {
    std::vector<std::string> files;  // in the board's directory
    std::string named;               // the second parameter, below the directory; empty: it
    DropFileKind kind;
    std::uint16_t node;
  };
  // The first three rows fix an order of preference within a directory: PCBOARD.SYS before
  // DOOR32.SYS, DOOR.SYS before DORINFO1.DEF, and DOOR32.SYS before DORINFO1.DEF, whatever the
  // case of the letters. A file that is named wins even with PCBOARD.SYS beside it. The node is 1
  // at this stage unless the name tells it, as dorinfo3.def gives 3.
  const Case cases[] = {
      {{"PCBOARD.SYS", "DOOR32.SYS"}, "", DropFileKind::pcboard_sys, 1},
      {{"door.sys", "dorinfo1.def"}, "", DropFileKind::door_sys, 1},
      {{"DORINFO1.DEF", "Door32.Sys"}, "", DropFileKind::door32_sys, 1},
      {{"DORINFO1.DEF"}, "", DropFileKind::dorinfo_def, 1},
      {{}, "", DropFileKind::pcboard_sys, 1},  // PCBoard's path tells what is missing
      {{"PCBOARD.SYS", "door32.sys"}, "door32.sys", DropFileKind::door32_sys, 1},
      {{"dorinfo3.def"}, "dorinfo3.def", DropFileKind::dorinfo_def, 3},
  };
  for (const Case& c : cases) {
    test_support::TempBoard here;
    // One letter is not a valid file of any of these kinds: the search goes by name and leaves the
    // contents to the load.
    for (const std::string& file : c.files) here.write(file, "x");
    start({"NONE", c.named.empty() ? here.dir() : here.path(c.named)});
    SCOPED_TRACE(c.named + " " + (c.files.empty() ? "" : c.files[0]));
    EXPECT_EQ(drop_file().kind, c.kind);
    EXPECT_EQ(drop_file().caller.node, c.node);
    EXPECT_EQ(drop_file_written_back(), c.kind == DropFileKind::pcboard_sys);
    // The system directory is the one holding the drop file, whether the parameter named the
    // directory or the file.
    EXPECT_EQ(door_environment().system_dir.view(), here.dir());
    if (!c.named.empty()) {
      EXPECT_EQ(drop_file().path.view(), here.path(c.named));
    }
  }
}

TEST_F(DropFilesTest, LineOptionStandsAnywhere) {
  // The value may be a parameter of its own or follow an equals sign. Either way the option is
  // taken out of the list, so the places of the others do not shift and NG still gives the run
  // mode 'N'.
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{"--line", "fd:5,telnet", "DOOR.CNF", board.dir(), "NG"},
        std::vector<std::string>{"DOOR.CNF", board.dir(), "--line=fd:5,telnet", "NG"}}) {
    start(parameters);
    const DoorEnvironment& environment = door_environment();
    EXPECT_EQ(environment.line_setting.view(), "fd:5,telnet");
    EXPECT_FALSE(environment.line_option_lacks_value);
    EXPECT_EQ(environment.parameters, (std::vector<std::string>{"DOOR.CNF", board.dir(), "NG"}));
    EXPECT_EQ(environment.run_mode, 'N');
  }
  // As the last parameter, the option has nothing after it to take as its value.
  start({"DOOR.CNF", board.dir(), "--line"});
  EXPECT_TRUE(door_environment().line_option_lacks_value);
}

// What the session holds after each format, as the rest of the door reads it.
TEST_F(DropFilesTest, SessionFromEachFormat) {
  struct Case {
    std::string file;
    std::vector<std::string> lines;
    std::string name;
    std::string city;
    std::string connect;
    bool local;
    bool graphics;
    std::uint16_t security;
    std::int16_t minutes;
    std::string node;
    std::uint16_t port;
  };
  // A speed of 115200 is shown as 99999, and a local caller as Local. The telnet line counts as
  // port 1, a local one as port 0, and for the other two the port is the digit in the COM name.
  // DORINFO2.DEF gets its node, 2, from its name.
  const Case cases[] = {
      {"door32.sys",
       {"2", "5", "115200", "Board 1.0", "7", "Mary Jones", "mj", "30", "42", "1", "3"},
       "Mary Jones",
       "",
       "99999",
       false,
       true,
       30,
       42,
       "3",
       1},
      {"door32.sys",
       {"0", "0", "0", "Board 1.0", "1", "Sue Sysop", "sue", "255", "90", "0", "1"},
       "Sue Sysop",
       "",
       "Local",
       true,
       false,
       255,
       90,
       "1",
       0},
      {"DOOR.SYS",
       {"COM2:",    "19200",     "8",          "4",  "19200", "Y",      "N",   "N",
        "Y",        "BOB SMITH", "DAYTON, OH", "",   "",      "SECRET", "50",  "12",
        "03/14/92", "3600",      "60",         "GR", "20",    "Y",      "",    "",
        "",         "17",        "",           "0",  "0",     "0",      "9999"},
       "BOB SMITH",
       "DAYTON, OH",
       "19200",
       false,
       true,
       50,
       60,
       "4",
       2},
      {"DORINFO2.DEF",
       {"Board", "SUE", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0", "ANN", "LEE", "TROY, NY", "0",
        "20", "15", "-1"},
       "ANN LEE",
       "TROY, NY",
       "2400",
       false,
       false,
       20,
       15,
       "2",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.name);
    // A directory of its own holds just this one file, so no PCBOARD.DAT supplies settings and the
    // last checks see the defaults.
    test_support::TempBoard here;
    here.write_lines(c.file, c.lines);
    start({"NONE", here.path(c.file)});
    load_drop_file();
    const PcboardSysState& sys = pcboard_sys();
    EXPECT_EQ(sys.caller_full_name.view(), c.name);
    EXPECT_EQ(sys.caller_first_name.view(), c.name.substr(0, c.name.find(' ')));
    EXPECT_EQ(sys.connect_text.view(), c.connect);
    EXPECT_EQ(sys.local_caller, c.local);
    EXPECT_EQ(sys.graphics_mode, c.graphics);
    EXPECT_EQ(sys.current_security, c.security);
    EXPECT_EQ(time_left(), c.minutes);
    // The record's field is wider than the city, so only as many characters as the city has are
    // compared. For an empty city this compares nothing.
    EXPECT_EQ(user_record().get(UserFields::user_city).substr(0, c.city.size()), c.city);
    EXPECT_EQ(user_record().get(UserFields::user_password), std::string(12, ' '));
    EXPECT_EQ(pcboard_dat().node_number.view(), c.node);
    EXPECT_TRUE(pcboard_dat().multi_node);
    EXPECT_EQ(pcboard_dat().comm_port, c.port);
    EXPECT_EQ(pcboard_dat().usernet_file.view(), util::path_join(here.dir(), "USERNET.DAT").view());
    EXPECT_EQ(pcboard_dat().inactivity_limit, 5);
    EXPECT_EQ(pcboard_dat().caller_log_name.view(), "");
  }
}

// A PCBOARD.DAT beside the drop file gives the board's settings; the drop file still tells the
// node and the line.
TEST_F(DropFilesTest, PcboardDatBesideTheDropFile) {
  std::vector<std::string> lines = test_support::board_lines(board.dir());
  lines[89 - 1] = "7";
  lines[94 - 1] = "Beside Board";
  // NONE would give port 0 if PCBOARD.DAT had the last word; the telnet line of DOOR32.SYS gives
  // 1.
  lines[52 - 1] = "NONE";
  board.write_lines("PCBOARD.DAT", lines);
  board.write_lines("DOOR32.SYS",
                    {"2", "5", "38400", "B", "7", "Mary Jones", "mj", "30", "42", "1", "3"});
  start({"NONE", board.dir()});
  load_drop_file();
  EXPECT_EQ(pcboard_dat().inactivity_limit, 7);
  EXPECT_EQ(pcboard_dat().board_name.view(), "Beside Board");
  EXPECT_EQ(pcboard_dat().node_number.view(), "3");
  EXPECT_EQ(pcboard_dat().comm_port, 1);
}

}  // namespace
}  // namespace kit::session
