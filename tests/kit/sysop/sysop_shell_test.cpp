#include "kit/sysop/sysop_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/files/dos_file_layer.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"
#include "util/saved_text.h"

namespace {

using kit::session::DoorEnvironment;
using kit::session::set_environment;
using kit::sysop::sysop_shell;

class SysopShell : public ::testing::Test {
 protected:
  SysopShell() {
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::caller_log_name,
                                  door.board().path("CALLER.LOG"));
    // Host paths longer than any DOS name: neither may be cut short.
    std::filesystem::create_directory(start);
    std::filesystem::create_symlink(TEST_PROGRAM_DIR "/shell_probe", start + "/probe");
    ::setenv("PROBE_REPORT", door.board().path("report").c_str(), 1);
    set_environment(&DoorEnvironment::door_title, "Korvane 1.0");
    set_environment(&DoorEnvironment::start_dir, start);
    std::filesystem::create_directory(door.board().path("sub"));
    door.board().write("sub/x", "");
  }
  ~SysopShell() override { ::unsetenv("PROBE_REPORT"); }

  test_support::LocalDoor door{true};
  const std::string start = door.board().path(std::string(60, 'd'));
};

TEST_F(SysopShell, RunsTheCommandProcessorAndComesBack) {
  // A file the door holds open, and a current directory the door moved to meanwhile.
  const kit::files::FileHandle held = kit::files::file_open(door.board().path("sub/x"), 2);
  ASSERT_NE(held, kit::files::no_handle);
  std::filesystem::current_path(door.board().path("sub"));
  set_environment(&DoorEnvironment::comspec_path, start + "/probe");
  kit::terminal::set_type_ahead("typed");

  sysop_shell();

  // The probe had nothing but its three standard handles, on no terminal here.
  EXPECT_EQ(door.board().read("report"),
            "probe: fds 0 1 2\nprobe: ctrl-c default\nprobe: no terminal job\n");
  kit::files::file_close(held);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(start));
  EXPECT_FALSE(door.screen_contains("Type EXIT to return to Korvane 1.0"));  // the screen is new
  EXPECT_EQ(door.row(3), "Sysop back from DOS at 12:00");
  EXPECT_TRUE(kit::terminal::output().type_ahead.empty());
  EXPECT_EQ(kit::terminal::output().line_counter, kit::terminal::line_counter_cancelled);
  const std::string log = door.board().read("CALLER.LOG");
  EXPECT_NE(log.find("      Sysop exited to DOS at 12:00"), std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop back from DOS at 12:00"), std::string::npos) << log;
}

TEST_F(SysopShell, NoCommandProcessorComesBackAtOnce) {
  for (const std::string& comspec :
       {std::string(), door.board().path("NO-SUCH-SHELL"), door.board().path("sub/x")}) {
    SCOPED_TRACE(comspec);
    set_environment(&DoorEnvironment::comspec_path, comspec);
    sysop_shell();
    EXPECT_EQ(door.row(3), "Sysop back from DOS at 12:00");
  }
}

TEST_F(SysopShell, StartDirectoryThatIsGoneEndsTheProgram) {
  set_environment(&DoorEnvironment::comspec_path, "");
  set_environment(&DoorEnvironment::start_dir, door.board().path("gone"));
  // A key on the sysop's keyboard cuts the fatal error's delay short.
  door.step_clock_while_sleeping([this] { door.press(' '); });
  EXPECT_EXIT(sysop_shell(), ::testing::ExitedWithCode(99), "");
}

}  // namespace
