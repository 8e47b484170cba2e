#include "kit/sysop/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/user_record.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/printer.h"
#include "kit/testing/seeding.h"
#include "platform/console/scan_codes.h"
#include "tests/support/local_door.h"
#include "util/saved_text.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using kit::session::pcboard_sys;
using kit::session::PcboardSysRecord;
using kit::session::PcboardSysState;
using kit::session::set_caller_field;
using kit::session::set_pcboard_sys;
using kit::sysop::sysop_key;

namespace scan = platform::scan;

class SysopKeys : public ::testing::Test {
 protected:
  SysopKeys() {
    set_caller_field(PcboardSysFields::display_flag, "-1");
    set_caller_field(PcboardSysFields::printer_flag, " 0");
    set_caller_field(PcboardSysFields::page_bell_flag, " 0");
    set_caller_field(PcboardSysFields::caller_alarm_flag, " 0");
    set_caller_field(PcboardSysFields::sysop_next, ' ');
  }
  test_support::LocalDoor door;
};

TEST_F(SysopKeys, SwitchesToggle) {
  struct Case {
    std::uint8_t key;
    PcboardSysFields::Text flag;
  };
  const Case cases[] = {{scan::f3, PcboardSysFields::printer_flag},
                        {scan::f4, PcboardSysFields::page_bell_flag},
                        {scan::f7, PcboardSysFields::caller_alarm_flag},
                        {scan::f9, PcboardSysFields::display_flag}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const PcboardSysRecord& image = pcboard_sys().image;
    std::string before(image.get(c.flag));
    sysop_key(c.key);
    EXPECT_EQ(image.get(c.flag), before == "-1" ? " 0" : "-1");
    sysop_key(c.key);
    EXPECT_EQ(image.get(c.flag), before);
  }
}

TEST_F(SysopKeys, SysopFlags) {
  struct Case {
    std::vector<std::uint8_t> keys;
    char flag;
  };
  const Case cases[] = {{{scan::alt_x}, 'X'},
                        {{scan::alt_x, scan::alt_x}, ' '},
                        {{scan::alt_x, scan::alt_n}, 'N'},
                        {{scan::alt_n, scan::alt_n}, ' '}};
  for (const Case& c : cases) {
    set_caller_field(PcboardSysFields::sysop_next, ' ');
    for (std::uint8_t key : c.keys) sysop_key(key);
    EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::sysop_next), c.flag);
  }
}

TEST_F(SysopKeys, TimeKeys) {
  struct Case {
    std::uint8_t key;
    std::int16_t minutes_left;
    std::int16_t credit;
  };
  const Case cases[] = {
      {scan::up, 10, 5}, {scan::down, 10, -5}, {scan::down, 5, -5}, {scan::down, 4, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes_left);
    const PcboardSysRecord& image = pcboard_sys().image;
    set_caller_field(PcboardSysFields::credit_minutes, 0);
    set_caller_field(PcboardSysFields::minutes_left, c.minutes_left);
    sysop_key(c.key);
    EXPECT_EQ(image.get(PcboardSysFields::credit_minutes), c.credit);
  }
}

TEST_F(SysopKeys, ShiftFunctionKeysTypeTheStockTexts) {
  kit::session::set_function_key(1, "HELLO THERE");
  sysop_key(scan::shift_f1);
  EXPECT_EQ(kit::terminal::output().type_ahead, "HELLO THERE\r");
  sysop_key(scan::shift_f10);
  EXPECT_EQ(kit::terminal::output().type_ahead, "\r");
}

TEST_F(SysopKeys, PrinterEchoTurnsGraphicsOffForGood) {
  const PcboardSysState& session = pcboard_sys();
  kit::session::set_graphics_mode(true);
  sysop_key(scan::alt_p);
  EXPECT_TRUE(kit::terminal::printer().printer_echo);
  EXPECT_FALSE(session.graphics_mode);
  EXPECT_EQ(session.image.get(PcboardSysFields::graphics_mode), 'N');
  sysop_key(scan::alt_p);
  EXPECT_FALSE(kit::terminal::printer().printer_echo);
  EXPECT_FALSE(session.graphics_mode);
}

TEST_F(SysopKeys, FileOutTogglesTheDebugTrace) {
  kit::session::set_resource_name(&kit::session::ResourceFiles::capture_file_name,
                                  door.board().path("DEBUG.OUT"));
  sysop_key(scan::alt_f);
  EXPECT_TRUE(kit::files::fatal_errors().debug_trace_open);
  EXPECT_EQ(door.row(25).substr(0, 5), "  ()F");
  sysop_key(scan::alt_f);
  EXPECT_FALSE(kit::files::fatal_errors().debug_trace_open);
  EXPECT_TRUE(door.board().exists("DEBUG.OUT"));
}

TEST_F(SysopKeys, DumpDisconnectsTheCaller) {
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::caller_log_name,
                                door.board().path("CALLER.LOG"));
  sysop_key(scan::f8);
  EXPECT_TRUE(kit::terminal::key_input().session_ending);
  EXPECT_NE(door.board().read("CALLER.LOG").find("Automatic Disconnect Completed!"),
            std::string::npos);
}

TEST_F(SysopKeys, LockOutTakesTheCallersSecurityAway) {
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::caller_log_name,
                                door.board().path("CALLER.LOG"));
  kit::session::set_user_field(UserFields::security_level, 20);
  sysop_key(scan::f2);  // the sysop at the keyboard is the caller: nothing happens
  EXPECT_EQ(kit::session::user_record().get(UserFields::security_level), 20);
  EXPECT_FALSE(kit::terminal::key_input().session_ending);

  set_pcboard_sys(&PcboardSysState::local_caller, false);
  sysop_key(scan::f2);
  EXPECT_EQ(kit::session::user_record().get(UserFields::security_level), 0);
  EXPECT_TRUE(kit::terminal::key_input().session_ending);
  EXPECT_TRUE(door.screen_contains("Automatic Lock-Out completed!"));
  EXPECT_NE(door.board().read("CALLER.LOG").find("      Automatic Lock-Out completed!"),
            std::string::npos);
}

TEST_F(SysopKeys, MemoryLine) {
  sysop_key(scan::alt_b);
  EXPECT_TRUE(door.screen_contains("/B0/R0/T0/L0]"));
  EXPECT_TRUE(door.screen_contains("[A"));
}

TEST_F(SysopKeys, EveryKeyRedrawsAndResetsTheInputErrors) {
  struct Case {
    std::uint8_t key;
    int mode;
  };
  // F10 starts a chat, which the Esc typed ahead ends at once.
  const Case cases[] = {
      {scan::home, 1}, {scan::page_up, 2}, {scan::page_down, 3}, {scan::f10, 0}, {0x01, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    kit::terminal::set_type_ahead("\x1b");
    kit::files::set_input_error_count(5);
    sysop_key(c.key);
    EXPECT_EQ(kit::sysop::status_line().status_mode, c.mode);
    EXPECT_EQ(kit::files::fatal_errors().input_error_count, 0);
  }
}

TEST_F(SysopKeys, ExtendedKeyFromTheLocalKeyboard) {
  door.press_extended(scan::alt_x);
  ASSERT_EQ(kit::terminal::local_read_key(), 0);
  kit::sysop::read_sysop_key();
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::sysop_next), 'X');
}

}  // namespace
