/*
 * Checks start-up at three depths: what bringing up a door leaves in the caller's image, how the
 * first line of the configuration file picks the port driver, and what a whole session load passes
 * on to the serial port and the screen. The session, the environment, the port and the console are
 * shared state, so the tests first put in values that differ from the expected ones. A check then
 * passes because the code under test wrote the value, not because it was already there.
 */
#include "kit/session/kit_startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/console.h"
#include "kit/terminal/serial_port.h"
#include "kit/testing/seeding.h"
#include "platform/console/video.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/local_door.h"

using kit::session::PcboardSysFields;

namespace kit::session {
namespace {

TEST(KitStartup, ClearsTheCallersImage) {
  PcboardSysRecord filled;
  filled.fill('Z');
  // The filler has to be in place before the door is made, since making the door is what runs the
  // clearing.
  set_caller_image(filled);
  test_support::LocalDoor door(false);
  const PcboardSysRecord& image = pcboard_sys().image;
  EXPECT_EQ(image.get(PcboardSysFields::display_flag), "-1");
  EXPECT_EQ(image.get(PcboardSysFields::port_speed), "19200");
  EXPECT_EQ(image.get(PcboardSysFields::connect_speed), "Local");
  EXPECT_EQ(image.get(PcboardSysFields::full_name), std::string(25, ' '));
  EXPECT_TRUE(pcboard_sys().local_caller);
}

TEST(KitStartup, ConfigurationLineOnePicksTheDriver) {
  test_support::LocalDoor door(false);
  const test_support::TempBoard& board = door.board();
  // The BIOS port is the choice for a local caller, for "bios" and for an empty line. A remote
  // caller with "interrupt" or "Hardware" gets the other driver.
  struct Case {
    const char* line;
    bool local_caller;
    bool bios;
  } cases[] = {{"interrupt", false, false},
               {"Hardware", false, false},
               {"interrupt", true, true},
               {"bios", false, true},
               {"", false, true}};
  for (const Case& c : cases) {
    board.write_lines("DOOR.CNF", {c.line, "USERNET.DAT", "VOLPIX.DAT"});
    set_environment(&DoorEnvironment::config_file_name, board.path("DOOR.CNF"));
    // Emptied for each case, so that the check below shows read_config_line_1() filling it in
    // again.
    set_environment(&DoorEnvironment::start_dir, "");
    set_pcboard_sys(&PcboardSysState::local_caller, c.local_caller);
    read_config_line_1();
    EXPECT_EQ(door_environment().use_bios_port, c.bios) << c.line;
    EXPECT_FALSE(door_environment().start_dir.empty());
  }
  // With NONE there is no configuration file to read. The driver flag is set to false and the
  // caller to remote beforehand, so a true afterwards can only come from the call.
  set_environment(&DoorEnvironment::config_file_name, "NONE");
  set_use_bios_port(false);
  set_pcboard_sys(&PcboardSysState::local_caller, false);
  read_config_line_1();
  EXPECT_TRUE(door_environment().use_bios_port);
}

// Whichever file the session comes from, start-up takes up the board's settings as soon as they
// are read: the caller's port, the warning for a PCBOARD.DAT of another version, the board's
// default colour on the local screen.
TEST(KitStartup, EverySessionGetsThePortTheVersionWarningAndTheDefaultColour) {
  struct Case {
    const char* what;
    bool local;
    std::string drop_file;  // empty: PCBOARD.SYS
    std::vector<std::string> drop_file_lines;
    bool pcboard_dat;  // version 15.0, COM2, CTS ignored, bright yellow on blue
    std::uint16_t port;
    bool cts_ignored;
    bool seven_bit;
    std::uint8_t attribute;
  };
  // The line DOOR32.SYS hands over is named with the port: a descriptor that is open.
  const int handle = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Without an open descriptor the DOOR32.SYS row has no line to hand over. It stays open through
  // all the rows and is closed after the loop.
  ASSERT_GE(handle, 0);
  // PCBOARD.DAT says COM2, which only the PCBOARD.SYS row follows: DOOR32.SYS gives port 1 and a
  // local caller port 0 in spite of it. DOOR.SYS alone takes port 2 from its own first line and
  // keeps the plain 0x07, light grey on black.
  const Case cases[] = {
      {"PCBOARD.SYS", false, "", {}, true, 2, true, true, 0x1E},
      {"DOOR32.SYS", false, "DOOR32.SYS", test_support::door32_sys_lines(2, handle), true, 1, true,
       false, 0x1E},
      {"DOOR.SYS alone", false, "DOOR.SYS", test_support::door_sys_lines(), false, 2, false, false,
       0x07},
      {"local, DORINFO1.DEF", true, "DORINFO1.DEF", test_support::dorinfo_def_lines(), true, 0,
       true, false, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::LocalDoor door(c.local);
    const test_support::TempBoard& board = door.board();
    if (c.pcboard_dat) {
      test_support::BoardSetup setup;
      // Attribute 1 with colours 33;44 makes the code 0;1;33;44. In the screen's attribute byte
      // that is blue, 1, in the high digit and bright yellow, E, in the low one: 0x1E.
      setup.pcboard_dat_changes = {{1, "*** PCBoard Version 15.0 data file ***"},
                                   {52, "COM2"},
                                   {57, "-1"},
                                   {110, "33;44"},
                                   {111, "1"}};
      setup.driver_line = "NONE";
      test_support::write_board(board, setup);
    }
    if (c.drop_file.empty()) {
      PcboardSysRecord image = test_support::remote_caller(1);
      // Graphics mode '7' is what makes this the one row with seven-bit input.
      image.set(PcboardSysFields::graphics_mode, '7');
      board.write("PCBOARD.SYS", test_support::record_bytes(std::vector{image}));
    } else {
      board.write_lines(c.drop_file, c.drop_file_lines);
    }
    // This leaves magenta, 0x05, which no row expects, so the final colour must have been set by
    // load_session().
    kit::terminal::ansi_screen_write("\x1b[0;35m");  // whatever colour the screen was left in

    load_session();
    const kit::terminal::SerialPortState& port = kit::terminal::serial_port();
    EXPECT_EQ(port.port_number, c.port);
    EXPECT_EQ(port.cts_ignored, c.cts_ignored);
    EXPECT_EQ(port.seven_bit_input, c.seven_bit);
    EXPECT_EQ(door.screen_contains("Warning: not tested with this version of PCBoard!"),
              c.pcboard_dat);
    EXPECT_EQ(platform::video().cursor_row, c.pcboard_dat ? 2 : 1);  // and a line end
    EXPECT_EQ(kit::terminal::console().screen_attribute, c.attribute);
  }
  ::unsetenv("TESCOM1");
  ::close(handle);
}

}  // namespace
}  // namespace kit::session
