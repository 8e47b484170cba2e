#include "kit/terminal/key_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"

using kit::session::PcboardSysFields;

namespace {

using kit::terminal::end_session;
using kit::terminal::get_key;
using kit::terminal::key_input;
using kit::terminal::open_input_file;
using kit::terminal::output;
using kit::terminal::reset_line_counter;
using kit::terminal::set_chat_active;
using test_support::LocalDoor;

// The caller waits at a prompt without typing: which seconds of the wait bring a bell, and how
// the wait ends.
struct IdleCase {
  const char* name;
  int start_second;                       // time of day at which the wait begins
  int limit_minutes;                      // keyboard time-out
  bool chat;                              // a sysop chat runs meanwhile
  std::optional<int> key_at;              // the sysop types "x" this many seconds into the wait
  std::optional<std::vector<int>> bells;  // seconds into the wait; unchecked when absent
  int ends_at;                            // seconds into the wait at which get_key returns
  std::uint8_t result;
};

const IdleCase idle_cases[] = {
    {"bells in the last 90 seconds",
     12 * 3600,
     3,
     false,
     {},
     {{115, 118, 122, 150, 175, 178}},
     180,
     227},
    // A key pressed while the door sleeps is taken when it wakes, one second on.
    {"no time-out and no bells when the limit is 0", 12 * 3600, 0, false, 400, {{}}, 401, 'x'},
    {"a short limit warns from its start", 12 * 3600, 1, false, {}, {{2, 30, 55, 58}}, 60, 227},
    // The clock goes back at midnight: the wait starts again instead of expiring.
    {"midnight restarts the clock",
     86400 - 60,
     2,
     false,
     {},
     {{55, 58, 115, 118, 122, 150, 175, 178}},
     180,
     227},
    {"a chat keeps the time-out away", 12 * 3600, 1, true, 400, {}, 401, 'x'},
    // 1100 minutes are 66000 seconds, more than 16 bits hold.
    {"a long limit does not wrap round", 12 * 3600, 1100, false, 500, {{}}, 501, 'x'},
};

class GetKeyIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(GetKeyIdle, BellsAndTimeOut) {
  const IdleCase& c = GetParam();
  LocalDoor door;
  door.set_time(0, 0, c.start_second);
  kit::session::set_caller_field(PcboardSysFields::logon_minute,
                                 static_cast<std::uint16_t>(c.start_second / 60));
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::inactivity_limit,
                                static_cast<std::int16_t>(c.limit_minutes));
  set_chat_active(c.chat);

  std::vector<int> bells;
  std::size_t bells_seen = 0;
  door.step_clock_while_sleeping([&] {
    const int into_wait = (door.seconds() - c.start_second + 86400) % 86400;
    const std::string_view line = output().current_line;
    const auto now_seen = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\a'));
    if (now_seen > bells_seen) bells.push_back(into_wait);
    bells_seen = now_seen;
    if (c.key_at && into_wait == *c.key_at) door.press('x');
  });

  EXPECT_EQ(get_key(), c.result);
  EXPECT_EQ((door.seconds() - c.start_second + 86400) % 86400, c.ends_at);
  if (c.bells) {
    EXPECT_EQ(bells, *c.bells);
  }
  EXPECT_EQ(key_input().session_ending, c.result == 227);
  EXPECT_EQ(door.screen_contains("Keyboard Time Expired!"), c.result == 227);
}

INSTANTIATE_TEST_SUITE_P(Waits, GetKeyIdle, ::testing::ValuesIn(idle_cases), [](const auto& info) {
  std::string name = info.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
  return name;
});

// Where a key comes from and what get_key makes of it.
TEST(GetKey, KeySources) {
  struct Case {
    const char* what;
    const char* type_ahead;
    int local_key;  // -1: none; 0x100 + scan: an extended key
    std::int16_t line_counter;
    bool ending;
    std::uint8_t result;
    const char* type_ahead_after;
    char sysop_next_after = ' ';
  } cases[] = {
      {"type-ahead comes first", "bc", 'a', 1, false, 'b', "c"},
      {"a local key", "", 'a', 1, false, 'a', ""},
      // Alt-X marks the board to end after this caller.
      {"an extended key is the sysop's", "", 0x100 + 0x2D, 1, false, 255, "", 'X'},
      {"a local 227 is no key", "", 227, 1, false, 255, ""},
      {"cancelled output", "", -1, 2000, false, 11, ""},
      {"the session is over", "", 'a', 1, true, 227, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalDoor door;
    door.type_ahead(c.type_ahead);
    if (c.local_key >= 0x100) {
      door.press_extended(static_cast<std::uint8_t>(c.local_key - 0x100));
    } else if (c.local_key >= 0) {
      door.press(static_cast<char>(c.local_key));
    }
    reset_line_counter(c.line_counter);
    if (c.ending) end_session();
    EXPECT_EQ(get_key(), c.result);
    EXPECT_EQ(output().type_ahead.view(), c.type_ahead_after);
    EXPECT_EQ(kit::session::pcboard_sys().image.get(PcboardSysFields::sysop_next),
              c.sysop_next_after);
  }
}

TEST(GetKey, InputFileUntilItsEnd) {
  LocalDoor door;
  door.board().write("KEYS.TXT", "ab\r\n");
  ASSERT_TRUE(open_input_file(door.board().path("KEYS.TXT")));
  const kit::terminal::TextFile& file = key_input().input_file;
  door.press('z');
  for (std::uint8_t expected : {'a', 'b', '\r', '\n', 'z'}) EXPECT_EQ(get_key(), expected);
  EXPECT_FALSE(key_input().input_file_open);
  EXPECT_EQ(file.mode, kit::terminal::TextMode::closed);
}

TEST(GetKeyWithin, NoKeyInTime) {
  LocalDoor door;
  door.step_clock_while_sleeping();
  EXPECT_EQ(kit::terminal::get_key_within(1500), 255);
  EXPECT_EQ(door.seconds(), 12 * 3600 + 2);

  door.type_ahead("q");
  EXPECT_EQ(kit::terminal::get_key_within(1500), 'q');
}

TEST(ReadModemResponse, SilenceAfterFiveSeconds) {
  LocalDoor door;
  kit::terminal::set_stacked_input("left over");
  door.step_clock_while_sleeping();
  kit::terminal::read_modem_response();
  EXPECT_EQ(kit::terminal::line_input().stacked_input.view(), "?");
  EXPECT_EQ(door.seconds(), 12 * 3600 + 6);
}

}  // namespace
