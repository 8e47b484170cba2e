/*
 * Checks the end of a door session: the statistics that close_down_statistics shows, logs and
 * stores, and the hand-back to the board by door_exit. The first test seeds the caller and user
 * records directly. The fixture instead writes the board's files and runs door_init, so settings
 * and records arrive as they do at start-up. Since door_exit ends the process, it runs in a child,
 * and the tests judge it by the files it leaves in the board directory.
 */
#include "kit/session/door_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using kit::session::set_caller_field;
using kit::session::set_user_field;
using kit::session::user_record;
using test_support::LocalDoor;

// The minutes shown count both the first and the last minute, so a call within one minute shows 1.
// From 1430 to 10 past midnight is 10 + 1440 - 1430 = 20, shown as 21. Only the new day's share,
// 10 + 1 = 11, goes onto the stored 5, giving 16, or 13 after a credit of 3. When the last call
// was on another day, the stored 40 is dropped and 31 remains.
TEST(CloseDownStatistics, MinutesOfTheCall) {
  struct Case {
    const char* what;
    int logon_minute;
    int now_minute;
    int credit;
    const char* last_date_on;
    int elapsed_before;
    const char* shown;
    int elapsed_after;
  } cases[] = {
      {"past midnight", 1430, 10, 0, "261222", 5, "Minutes Used: 21", 16},
      {"past midnight with credit", 1430, 10, 3, "261222", 5, "Minutes Used: 21", 13},
      {"the same minute", 600, 600, 0, "261222", 5, "Minutes Used: 1", 6},
      {"first call of the day", 600, 630, 0, "261221", 40, "Minutes Used: 31", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalDoor door;
    door.set_time(c.now_minute / 60, c.now_minute % 60, 30);
    set_caller_field(PcboardSysFields::logon_minute, static_cast<std::uint16_t>(c.logon_minute));
    // This text is expected back as last_time_on in every case, whatever logon_minute holds.
    set_caller_field(PcboardSysFields::logon_time, "23:50");
    set_caller_field(PcboardSysFields::credit_minutes, static_cast<std::int16_t>(c.credit));
    set_user_field(UserFields::last_date_on, c.last_date_on);
    set_user_field(UserFields::elapsed_minutes, static_cast<std::int16_t>(c.elapsed_before));

    kit::session::close_down_statistics();
    EXPECT_TRUE(door.screen_contains(c.shown));
    EXPECT_EQ(user_record().get(UserFields::elapsed_minutes), c.elapsed_after);
    EXPECT_EQ(user_record().get(UserFields::last_date_on), "261222");
    EXPECT_EQ(user_record().get(UserFields::last_time_on), "23:50");
    EXPECT_TRUE(kit::terminal::key_input().closing_down);
  }
}

// A caller on the board whose session the door ends; the door runs door_init as at start-up.
class DoorExit : public ::testing::Test {
 protected:
  // Builds a board on disk and starts the door from it. The files and the clock must be ready
  // before door_init, which loads them. Each setting is a line number of PCBOARD.DAT, counted from
  // 1, with its new text. Logon is at 10:00 and the clock stands at 10:10, so the tests expect 11
  // minutes.
  void start(bool local, const std::vector<std::pair<int, std::string>>& settings,
             char sysop_next = ' ') {
    door_.reset();  // one session at a time: each starts in its own board directory
    door_ = std::make_unique<LocalDoor>(local);
    const test_support::TempBoard& board = door_->board();
    std::vector<std::string> lines = test_support::board_lines(board.dir());
    for (const auto& [number, value] : settings) lines[number - 1] = value;
    board.write_lines("PCBOARD.DAT", lines);
    board.write("ABEND", "Come back soon, $NAME$!\r\n");
    board.write("EVENT.SYS", "rem the nightly event\r\n");
    kit::session::PcboardSysRecord sys = test_support::remote_caller(1);
    sys.set(PcboardSysFields::port_speed,
            "2400 ");  // the modem needs no time to pass on what it holds
    sys.set(PcboardSysFields::logon_minute, 10 * 60);
    sys.set(PcboardSysFields::sysop_next, sysop_next);
    board.write("PCBOARD.SYS", test_support::record_bytes(std::vector{sys}));
    board.write("USERS",
                test_support::record_bytes(std::vector{test_support::user("ALICE SMITH", "TOWN")}));
    door_->set_time(10, 10, 0);
    kit::session::door_init();
  }

  // Passes only if door_exit ends the process with code 0. The child sees the fields a test has
  // set beforehand, but what it changes in memory never comes back to the test.
  void exit_door() { EXPECT_EXIT(kit::session::door_exit(), ::testing::ExitedWithCode(0), ""); }

  std::string pcboard_sys_file() const { return door_->board().read("PCBOARD.SYS"); }
  std::string caller_log() const { return door_->board().read("CALLER"); }
  // USERS holds a single record here, so the caller's record is the first one in the file.
  kit::session::UserRecord stored_user() const {
    kit::session::UserRecord record;
    const std::string bytes = door_->board().read("USERS");
    std::copy_n(bytes.begin(), kit::session::UserRecord::size, record.bytes().begin());
    return record;
  }

  std::unique_ptr<LocalDoor> door_;
};

TEST_F(DoorExit, AbnormalEndHandsBackToTheBoard) {
  // The event is due now; the sysop wants the board to end after this caller.
  start(false, {{112, "-1"}, {113, "10:10"}, {114, "0"}}, 'X');
  ASSERT_TRUE(kit::terminal::key_input().session_ending);  // no port, so no carrier
  exit_door();

  const std::string sys = pcboard_sys_file();
  ASSERT_EQ(sys.size(), 144u);
  // The abnormal end blanks the first 128 bytes of the record except for these nine characters.
  // The last of them, at offset 8, is the sysop's X.
  EXPECT_EQ(sys.substr(0, 9), "-1 0 0-1X");
  EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
  EXPECT_TRUE(door_->board().exists("ENDPCB"));
  // The due event shows as a change of files: EVENT.BAT appears and EVENT.SYS is gone.
  EXPECT_TRUE(door_->board().exists("EVENT.BAT"));
  EXPECT_FALSE(door_->board().exists("EVENT.SYS"));

  const kit::session::UserRecord user = stored_user();
  EXPECT_EQ(user.get(UserFields::elapsed_minutes), 11);
  EXPECT_EQ(user.get(UserFields::last_date_on), "261222");
  EXPECT_EQ(user.get(UserFields::last_time_on), "10:00");

  const std::string log = caller_log();
  EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos);
  EXPECT_NE(log.find("      Minutes Used: 11"), std::string::npos);
  EXPECT_NE(log.find("(10:10)  ALICE SMITH Off Abnormally"), std::string::npos);
  EXPECT_NE(log.find("      Scheduled Event ran at 10:10"), std::string::npos);
  EXPECT_NE(log.find(std::string(62, '*') + "\r\n"), std::string::npos);
}

// Stacked input that starts with Q suppresses the ABEND text, but the minutes are shown either
// way. close_down_statistics is called directly because a screen drawn in the child of exit_door
// could not be examined here.
TEST_F(DoorExit, CloseDownScreenUnlessTheExitIsQuiet) {
  struct Case {
    const char* stacked_input;
    bool shown;
  } cases[] = {{"", true}, {"N", true}, {"Q", false}, {"QUIT NOW", false}};
  for (const Case& c : cases) {
    start(false, {});
    ASSERT_TRUE(kit::terminal::key_input().session_ending);
    kit::terminal::set_stacked_input(c.stacked_input);
    kit::session::close_down_statistics();
    EXPECT_EQ(door_->screen_contains("Come back soon, ALICE SMITH!"), c.shown) << c.stacked_input;
    EXPECT_TRUE(door_->screen_contains("Minutes Used: 11"));
  }
}

// With several nodes, the node number is added to the log's name and appears in the line. Only
// mode G counts as an automatic end; N and '-' are logged as abnormal.
TEST_F(DoorExit, ExitLineNamesTheNodeAndTheManner) {
  struct Case {
    bool multi_node;
    char run_mode;
    const char* log_name;
    const char* line;
  } cases[] = {
      {false, '-', "CALLER", "12-22-26 (10:10)  ALICE SMITH Off Abnormally"},
      {true, 'G', "CALLER7", "12-22-26 (10:10) (7) ALICE SMITH Off Automatically"},
      {true, 'N', "CALLER7", "12-22-26 (10:10) (7) ALICE SMITH Off Abnormally"},
  };
  for (const Case& c : cases) {
    start(false, {{90, c.multi_node ? "-1" : " 0"}, {91, "7"}});
    kit::session::set_environment(&kit::session::DoorEnvironment::run_mode, c.run_mode);
    kit::session::close_down_statistics();
    const std::string log = door_->board().read(c.log_name);
    // The exit line is padded to 62 characters, the width of the row of asterisks below it. The
    // first case has 44 characters and so gets 18 spaces. An expected line must not be longer than
    // 62, or the unsigned subtraction wraps.
    EXPECT_NE(log.find(std::string(c.line) + std::string(62 - std::string(c.line).size(), ' ') +
                       "\r\n" + std::string(62, '*') + "\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(DoorExit, BoardEndsAfterThisCallerWhenTheSettingAsks) {
  start(false, {{78, "-1"}});
  exit_door();
  EXPECT_EQ(pcboard_sys_file()[8], 'X');
  EXPECT_FALSE(door_->board().exists("ENDPCB"));
  EXPECT_TRUE(door_->board().exists("EVENT.SYS"));
}

TEST_F(DoorExit, NormalEndWritesBackUnblanked) {
  start(false, {}, 'X');
  // door_init has left the session ending for want of a carrier. Resetting the key input clears
  // that, so the exit takes the normal path, without statistics and without blanking the record.
  kit::terminal::key_input_init();
  set_user_field(UserFields::times_on, 77);
  set_user_field(UserFields::last_conference, 7);
  exit_door();

  const std::string sys = pcboard_sys_file();
  EXPECT_NE(sys.find("ALICE SMITH"), std::string::npos);
  // The conference set in the user record is carried into PCBOARD.SYS as a 16-bit word, low byte
  // first: 7 becomes 07 00.
  EXPECT_EQ(sys.substr(PcboardSysFields::conference_word.offset, 2), std::string("\x07\x00", 2));
  EXPECT_FALSE(door_->board().exists("ENDPCB"));
  EXPECT_EQ(caller_log().find("Minutes Used"), std::string::npos);
  EXPECT_EQ(stored_user().get(UserFields::times_on), 77);
}

TEST_F(DoorExit, LocalModeLeavesPcboardSysAlone) {
  start(true, {});
  // Written after door_init has read the real record, so that any later write to the file would
  // show.
  door_->board().write("PCBOARD.SYS", "untouched");
  // Even an ended session logs no minutes in local mode, though the user record is still stored.
  kit::terminal::end_session();
  set_user_field(UserFields::times_on, 78);
  exit_door();

  EXPECT_EQ(pcboard_sys_file(), "untouched");
  EXPECT_EQ(stored_user().get(UserFields::times_on), 78);
  EXPECT_EQ(caller_log().find("Minutes Used"), std::string::npos);
}

}  // namespace
