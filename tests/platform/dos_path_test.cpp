/*
 * Checks how DOS names turn into host paths: components are matched against real directory entries
 * without regard to case, drive letters come from TESDRIVES, and dots cannot climb above a drive's
 * root. The fixture builds a small mixed-case tree in a temporary directory, and the tests compare
 * mapped names with its true spelling. Relative and rooted names also depend on the process's
 * working directory, so tests call chdir before mapping them.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The working directory and TESDRIVES belong to the whole process, so both are saved before a test
// and put back after it; otherwise later tests would start in a temporary directory that is gone.
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_cwd_ = buffer;
    const char* drives = getenv("TESDRIVES");
    had_drives_ = drives != nullptr;
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    if (drives) saved_drives_ = drives;
    dir_.make_directory("Pcb/Main");
    dir_.write("Pcb/Main/UserNet.Dat", "x");
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    if (had_drives_)
      setenv("TESDRIVES", saved_drives_.c_str(), 1);
    else
      unsetenv("TESDRIVES");
    platform::dos_path_init();
  }
  void set_drives(const std::string& setting) {
    setenv("TESDRIVES", setting.c_str(), 1);
    platform::dos_path_init();
  }

  test_support::TempDir dir_;
  std::string saved_cwd_, saved_drives_;
  bool had_drives_ = false;
};

TEST_F(DosPath, EveryComponentFoundWithoutRegardToCase) {
  unsetenv("TESDRIVES");
  platform::dos_path_init();
  const std::string expected = dir_.file("Pcb/Main/UserNet.Dat");
  std::string upper = dir_.path() + "/PCB/MAIN/USERNET.DAT";
  std::string dos_style = dir_.path() + "\\pcb\\MAIN\\usernet.dat";
  for (const std::string& name : {expected, upper, dos_style}) {
    platform::HostPath mapped = platform::map_dos_path(name);
    EXPECT_EQ(mapped.path, expected) << name;
    EXPECT_TRUE(mapped.directory_found);
  }
  // The host part of the path is folded too.
  std::string folded_host = dir_.path();
  for (char& c : folded_host) c = static_cast<char>(toupper(c));
  EXPECT_EQ(platform::map_dos_path(folded_host + "/PCB/MAIN/USERNET.DAT").path, expected);
}

TEST_F(DosPath, ExactMatchWinsAndNewNamesStayAsGiven) {
  // Needs a case-sensitive host file system to hold both files. DATA sorts before Data because 'A'
  // is 0x41 and 'a' is 0x61.
  dir_.write("Data", "");
  dir_.write("DATA", "");
  EXPECT_EQ(platform::map_dos_path(dir_.file("Data")).path, dir_.file("Data"));
  EXPECT_EQ(platform::map_dos_path(dir_.file("DATA")).path, dir_.file("DATA"));
  // Neither is exact: the first in byte order, whatever the directory's own order.
  EXPECT_EQ(platform::map_dos_path(dir_.file("data")).path, dir_.file("DATA"));

  platform::HostPath created = platform::map_dos_path(dir_.path() + "/PCB/main/NewFile.Txt");
  EXPECT_EQ(created.path, dir_.file("Pcb/Main/NewFile.Txt"));
  EXPECT_TRUE(created.directory_found);

  platform::HostPath missing = platform::map_dos_path(dir_.path() + "/NOWHERE/FILE.DAT");
  EXPECT_FALSE(missing.directory_found);
  // A regular file in the middle of the path counts as a missing directory too.
  platform::HostPath under_file = platform::map_dos_path(dir_.path() + "/PCB/MAIN/USERNET.DAT/X");
  EXPECT_FALSE(under_file.directory_found);
}

TEST_F(DosPath, DrivesRootsAndRelativeNames) {
  // C: lies inside D:, so one file has a name on both drives. The lower-case letter and the
  // trailing slash must make no difference.
  set_drives("c=" + dir_.path() + "/Pcb/,D=" + dir_.path());
  const std::string expected = dir_.file("Pcb/Main/UserNet.Dat");
  EXPECT_EQ(platform::map_dos_path("C:\\MAIN\\USERNET.DAT").path, expected);
  EXPECT_EQ(platform::map_dos_path("d:/pcb/main/usernet.dat").path, expected);
  EXPECT_TRUE(platform::map_dos_path("Q:\\FILE").path.empty());
  EXPECT_FALSE(platform::map_dos_path("Q:\\FILE").directory_found);
  // Outside every drive, a leading backslash is C:'s root; a leading slash stays a host path.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(platform::map_dos_path("\\MAIN\\USERNET.DAT").path, expected);
  EXPECT_EQ(platform::map_dos_path(dir_.path() + "/PCB/MAIN/USERNET.DAT").path, expected);

  // Inside drive D:, a backslash root is D:'s and relative names start at the process's directory.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(platform::map_dos_path("\\PCB\\MAIN\\USERNET.DAT").path, expected);
  EXPECT_EQ(platform::map_dos_path("PCB\\MAIN\\USERNET.DAT").path, "Pcb/Main/UserNet.Dat");
  EXPECT_EQ(platform::map_dos_path("D:PCB\\MAIN\\USERNET.DAT").path, "Pcb/Main/UserNet.Dat");
  // A drive the process is not in starts at its root.
  EXPECT_EQ(platform::map_dos_path("C:MAIN\\USERNET.DAT").path, expected);

  std::string rest;
  // Pcb/Main is on both drives; the answer is C: (3, counting A: as 1) with Main left over, not D:
  // with Pcb/Main.
  EXPECT_EQ(platform::drive_of_host_directory(dir_.file("Pcb/Main"), &rest), 3);
  EXPECT_EQ(rest, "Main");
  EXPECT_EQ(platform::drive_of_host_directory("/elsewhere", nullptr), 0);
}

TEST_F(DosPath, DotsStayInsideTheDrive) {
  set_drives("C=" + dir_.path() + "/Pcb");
  const std::string expected = dir_.file("Pcb/Main/UserNet.Dat");
  ASSERT_EQ(chdir("/"), 0);
  for (const char* name : {"C:\\..\\MAIN\\USERNET.DAT", "C:\\..\\..\\main\\.\\\\usernet.dat",
                           "C:\\MAIN\\..\\..\\MAIN\\USERNET.DAT", "\\..\\MAIN\\USERNET.DAT",
                           "C:..\\MAIN\\USERNET.DAT"})
    EXPECT_EQ(platform::map_dos_path(name).path, expected) << name;
  EXPECT_EQ(platform::map_dos_path("C:\\..\\NEW.DAT").path, dir_.file("Pcb/NEW.DAT"));
  // A relative name climbs as far as the drive's root, from the process's directory.
  ASSERT_EQ(chdir(dir_.file("Pcb/Main").c_str()), 0);
  // Pcb/Main is one level below the root, so only the first of the three climbs counts; the result
  // stays relative to the working directory.
  EXPECT_EQ(platform::map_dos_path("..\\..\\..\\MAIN\\USERNET.DAT").path, "../Main/UserNet.Dat");
  EXPECT_EQ(platform::map_dos_path(".\\USERNET.DAT").path, "UserNet.Dat");
}

TEST_F(DosPath, NormalNames) {
  // The drive letter keeps its case while slashes become backslashes. In A\..\..\B the first climb
  // cancels A and the second stays, as a relative name has no known root; \..\X has one, so its
  // climb disappears.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\.\\SECRET", "C:\\SECRET"},
      {"C:\\\\SECRET\\", "C:\\SECRET"},
      {"c:/files/../secret/x", "c:\\secret\\x"},
      {"\\..\\X", "\\X"},
      {"C:\\", "C:\\"},
      {"..\\X\\.\\Y", "..\\X\\Y"},
      {"A\\..\\..\\B", "..\\B"},
      {"C:X\\..\\..\\Y", "C:..\\Y"},
      {".", ""},
  };
  for (const auto& [name, normal] : cases)
    EXPECT_EQ(platform::normal_dos_name(name), normal) << name;
}

TEST_F(DosPath, CUnsetIsTheHostRoot) {
  // Only D: is named, so C: falls back to the host's root and an absolute host path can follow C:
  // directly.
  set_drives("D=" + dir_.path());
  EXPECT_EQ(platform::drive_root(3), "/");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(platform::map_dos_path("C:" + dir_.path() + "\\PCB\\MAIN\\USERNET.DAT").path,
            dir_.file("Pcb/Main/UserNet.Dat"));
}

}  // namespace
