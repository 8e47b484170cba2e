/*
 * Starts the door environment from made-up command lines, variables and configuration files and
 * checks the paths, run mode, command processor and port driver that result. The state is shared
 * by the whole process, so each case calls start, which runs door_environment_init again. The
 * driver test then replaces single fields and calls read_config_line_1 itself; that order matters,
 * since a later start would undo the replacements.
 */
#include "kit/session/door_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "tests/support/bbs_fixture.h"

using kit::session::PcboardSysFields;

namespace kit::session {
namespace {

// Puts a program name in front, as main would receive it. The parameters are the configuration
// file, the board's directory and the run mode, in that order.
void start(const std::vector<const char*>& parameters) {
  std::vector<const char*> argv{"DOOR"};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  door_environment_init(static_cast<int>(argv.size()), argv.data());
}

TEST(DoorEnvironmentTest, CommandLine) {
  // A trailing backslash is dropped from the directory, so "C:\" does not lead to a doubled one in
  // the path. The PCBOARD.SYS path is in upper case while system_dir keeps its case. The run mode
  // is the first letter as typed, or '-' without a third parameter; NG sets nonstop, GGG does not.
  struct Case {
    std::vector<const char*> parameters;
    const char* system_dir;
    const char* pcboard_sys;
    char run_mode;
    bool nonstop;
  } cases[] = {
      {{"DOOR.CNF", "C:\\"}, "C:", "C:\\PCBOARD.SYS", '-', false},
      {{"DOOR.CNF", "C:\\PCB", "LOCAL"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", 'L', false},
      {{"DOOR.CNF", "c:\\pcb", "local"}, "c:\\pcb", "C:\\PCB\\PCBOARD.SYS", 'l', false},
      {{"DOOR.CNF", "/srv/bbs", "NG"}, "/srv/bbs", "/SRV/BBS\\PCBOARD.SYS", 'N', true},
      {{"DOOR.CNF", "/srv/bbs", "GGG"}, "/srv/bbs", "/SRV/BBS\\PCBOARD.SYS", 'G', false},
      {{"DOOR.CNF"}, "", "\\PCBOARD.SYS", '-', false},
  };
  for (const Case& c : cases) {
    start(c.parameters);
    const DoorEnvironment& environment = door_environment();
    EXPECT_EQ(environment.config_file_name.view(), "DOOR.CNF");
    EXPECT_EQ(environment.system_dir.view(), c.system_dir);
    EXPECT_EQ(environment.pcboard_sys_path.view(), c.pcboard_sys);
    EXPECT_EQ(environment.run_mode, c.run_mode);
    EXPECT_EQ(environment.run_mode_nonstop, c.nonstop);
    EXPECT_EQ(environment.kit_version.view(), "3.40 of 04-01-91");
  }
}

// The command processor of the sysop's shell: COMSPEC, else the sysop's login shell.
TEST(DoorEnvironmentTest, CommandProcessor) {
  // 301 characters, more than the path field takes.
  const std::string too_long = "/" + std::string(300, 'x');
  struct Case {
    const char* comspec;  // null: unset
    const char* shell;
    const char* path;
  } cases[] = {
      {"/opt/dos/command", "/bin/bash", "/opt/dos/command"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, "/bin/sh"},
      {too_long.c_str(), "/bin/bash", ""},  // no name at all rather than a cut one
  };
  // Copied at once, because setenv may invalidate the text that getenv points to.
  const char* login_shell = std::getenv("SHELL");
  const std::string kept = login_shell ? login_shell : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (auto [name, value] : {std::pair{"COMSPEC", c.comspec}, std::pair{"SHELL", c.shell}}) {
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
    // The variables are read during the start, so they must be in place before it.
    start({"DOOR.CNF", "C:\\PCB"});
    EXPECT_EQ(door_environment().comspec_path.view(), c.path);
  }
  ::unsetenv("COMSPEC");
  if (login_shell) ::setenv("SHELL", kept.c_str(), 1);
}

TEST(DoorEnvironmentTest, StartClearsTheCallersImage) {
  PcboardSysRecord filled;
  // Nothing expected below contains a 'Z', so a field that the start failed to reset would show.
  filled.fill('Z');
  set_caller_image(filled);
  start({"DOOR.CNF", "C:\\PCB"});
  const PcboardSysRecord& image = pcboard_sys().image;
  EXPECT_EQ(image.get(PcboardSysFields::display_flag), "-1");
  EXPECT_EQ(image.get(PcboardSysFields::port_speed), "19200");
  EXPECT_EQ(image.get(PcboardSysFields::connect_speed), "Local");
  EXPECT_EQ(image.get(PcboardSysFields::full_name), std::string(25, ' '));
  EXPECT_TRUE(pcboard_sys().local_caller);
}

TEST(DoorEnvironmentTest, ConfigurationLineOnePicksTheDriver) {
  test_support::TempBoard board;
  // Interrupt or hardware selects the port driver only for a remote caller. A local caller gets
  // the BIOS port whatever the line says, and so does any caller when the line is empty.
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
    start({"x", "C:\\PCB"});
    set_environment(&DoorEnvironment::config_file_name, board.path("DOOR.CNF"));
    // Has to follow start, which makes the caller local again.
    set_pcboard_sys(&PcboardSysState::local_caller, c.local_caller);
    read_config_line_1();
    EXPECT_EQ(door_environment().use_bios_port, c.bios) << c.line;
    EXPECT_FALSE(door_environment().start_dir.empty());
  }
  start({"NONE", "C:\\PCB"});
  // With a remote caller, the BIOS port can only come from the missing configuration file and not
  // from the local-caller rule.
  set_pcboard_sys(&PcboardSysState::local_caller, false);
  read_config_line_1();
  EXPECT_TRUE(door_environment().use_bios_port);
}

}  // namespace
}  // namespace kit::session
