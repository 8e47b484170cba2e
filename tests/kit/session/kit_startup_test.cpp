#include "kit/session/kit_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"

using kit::session::PcboardSysFields;

namespace kit::session {
namespace {

TEST(KitStartup, ClearsTheCallersImage) {
  PcboardSysRecord filled;
  filled.fill('Z');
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
    set_environment(&DoorEnvironment::start_dir, "");
    set_pcboard_sys(&PcboardSysState::local_caller, c.local_caller);
    read_config_line_1();
    EXPECT_EQ(door_environment().use_bios_port, c.bios) << c.line;
    EXPECT_FALSE(door_environment().start_dir.empty());
  }
  set_environment(&DoorEnvironment::config_file_name, "NONE");
  set_use_bios_port(false);
  set_pcboard_sys(&PcboardSysState::local_caller, false);
  read_config_line_1();
  EXPECT_TRUE(door_environment().use_bios_port);
}

}  // namespace
}  // namespace kit::session
