/*
 * Checks what door_environment_init makes of the command line and of the COMSPEC and SHELL
 * variables. The helper start() builds an argument list and runs the init, and the tests then read
 * the outcome from door_environment(). Each start() replaces the earlier outcome, so the cases can
 * follow one another in one process.
 */
#include "kit/session/door_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kit::session {
namespace {

void start(const std::vector<const char*>& parameters) {
  std::vector<const char*> argv{"DOOR"};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  door_environment_init(static_cast<int>(argv.size()), argv.data());
}

// The directory loses a closing backslash, so "C:\" becomes "C:", while the path of PCBOARD.SYS is
// built from it in upper case. The run mode is the first letter of the third parameter as typed,
// or '-' without one. NG turns nonstop on, GGG does not.
TEST(DoorEnvironmentTest, CommandLine) {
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
  const char* login_shell = std::getenv("SHELL");
  // A copy is needed because the setenv and unsetenv calls below may invalidate the pointer that
  // getenv returned.
  const std::string kept = login_shell ? login_shell : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (auto [name, value] : {std::pair{"COMSPEC", c.comspec}, std::pair{"SHELL", c.shell}}) {
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
    // The variables are read during the init, so they must be set before this call.
    start({"DOOR.CNF", "C:\\PCB"});
    EXPECT_EQ(door_environment().comspec_path.view(), c.path);
  }
  ::unsetenv("COMSPEC");
  if (login_shell) ::setenv("SHELL", kept.c_str(), 1);
}

}  // namespace
}  // namespace kit::session
