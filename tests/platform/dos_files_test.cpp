/*
 * Checks the DOS file calls against real host files: error codes, handle numbers, the file
 * pointer, locks, searches and the current directory. Each call returns a DosResult in which carry
 * marks a failure and ax holds the error code, or else the handle or byte count. Names are given
 * in mixed case and with either slash, because they must find the host file regardless. Open
 * handles and the lock hooks are process-wide, so the fixture resets the file layer around each
 * test.
 */
#include "platform/dos_files.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { dos_files_init(); }
  void TearDown() override { dos_files_init(); }

  // Opens with deny_none so that one file can be open several times. A failure is only recorded,
  // since ASSERT cannot be used in a function that returns a value, and the error code then comes
  // back in place of a handle.
  std::uint16_t open_ok(const std::string& name, std::uint8_t mode = open_mode::read_write) {
    DosResult r = dos_open(name, mode | open_mode::deny_none);
    EXPECT_TRUE(r.ok()) << name << " error " << r.ax;
    return r.ax;
  }

  test_support::TempDir dir_;
};

TEST_F(DosFiles, ErrorCodesOfFailedCalls) {
  dir_.make_directory("sub");
  dir_.write("there.dat", "abc");
  struct Case {
    const char* what;
    DosResult result;
    std::uint16_t error;
  };
  // The calls run while this list is built, from top to bottom, and are judged afterwards.
  // Renaming there.dat to THERE.DAT counts as renaming onto an existing file, because case does
  // not tell names apart. The searches sit in lambdas that are called on the spot, as they need a
  // variable to write to.
  std::vector<Case> cases = {
      {"open missing file", dos_open(dir_.file("missing.dat"), open_mode::read), 2},
      {"open in missing directory", dos_open(dir_.file("nodir/x.dat"), open_mode::read), 3},
      {"open a directory", dos_open(dir_.file("sub"), open_mode::read), 5},
      {"open with access 3", dos_open(dir_.file("there.dat"), 0x03), 12},
      {"create in missing directory", dos_create(dir_.file("nodir/x.dat"), 0), 3},
      {"create new over a file", dos_create_new(dir_.file("there.dat"), 0), 80},
      {"delete missing file", dos_delete(dir_.file("missing.dat")), 2},
      {"delete in missing directory", dos_delete(dir_.file("nodir/x.dat")), 3},
      {"delete a directory", dos_delete(dir_.file("sub")), 5},
      {"rename missing file", dos_rename(dir_.file("missing.dat"), dir_.file("b.dat")), 2},
      {"rename onto a file", dos_rename(dir_.file("there.dat"), dir_.file("THERE.DAT")), 5},
      {"close unused handle", dos_close(12), 6},
      {"close beyond table", dos_close(20), 6},
      {"seek method 3", dos_seek(0, 3, 0), 1},
      {"find in missing directory",
       [] {
         DosFindData found;
         return dos_find_first("/no/such/dir/*.*", 0, found);
       }(),
       3},
      {"find without match",
       [&] {
         DosFindData found;
         return dos_find_first(dir_.file("*.XYZ"), 0, found);
       }(),
       18},
      {"set missing directory", dos_set_current_directory(dir_.file("nodir")), 3},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.result.carry) << c.what;
    EXPECT_EQ(c.result.ax, c.error) << c.what;
  }
}

TEST_F(DosFiles, ErrnoToDosError) {
  struct Case {
    int host;
    std::uint16_t dos;
  };
  // Several host errors can share one DOS code, as EACCES and EROFS do. EAGAIN becomes 33, the
  // code a caller sees when a region is locked by someone else.
  const Case cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
                        {EROFS, 5},   {EBADF, 6},   {ENOMEM, 8}, {EXDEV, 17},
                        {EAGAIN, 33}, {ENOLCK, 1},  {EIO, 31}};
  for (const Case& c : cases) EXPECT_EQ(dos_error_from_errno(c.host), c.dos) << c.host;
}

TEST_F(DosFiles, HandlesFromFiveUpTwentyPerProcess) {
  dir_.write("f.dat", "");
  std::vector<std::uint16_t> handles;
  // Handles 0 to 4 are the standard devices, which leaves 15 of the 20 for files.
  for (int i = 0; i < 15; ++i) handles.push_back(open_ok(dir_.file("f.dat")));
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  DosResult full = dos_open(dir_.file("f.dat"), open_mode::read);
  EXPECT_TRUE(full.carry);
  EXPECT_EQ(full.ax, 4);
  EXPECT_TRUE(dos_close(9).ok());
  EXPECT_EQ(open_ok(dir_.file("f.dat")), 9);  // the lowest free handle again
}

TEST_F(DosFiles, ReadWriteSeekAndTruncate) {
  DosResult created = dos_create(dir_.file("Data.Bin"), 0);
  ASSERT_TRUE(created.ok());
  std::uint16_t h = created.ax;
  EXPECT_EQ(dos_write(h, "hello world", 11).ax, 11);
  // Seeking past the end is allowed. The new position comes back as two 16-bit halves: 100000 is 1
  // * 65536 + 34464.
  DosResult far = dos_seek(h, seek_from::start, 100000);
  EXPECT_EQ(far.dx, 1);
  EXPECT_EQ(far.ax, 100000 - 65536);
  // The file still has 11 bytes, because the far seek alone did not extend it, so five before the
  // end is 6.
  EXPECT_EQ(dos_seek(h, seek_from::end, -5).dx_ax(), 6u);
  char buffer[16] = {};
  EXPECT_EQ(dos_read(h, buffer, sizeof buffer).ax, 5);
  EXPECT_EQ(std::string(buffer), "world");
  dos_seek(h, seek_from::start, 5);
  EXPECT_TRUE(dos_write(h, "", 0).ok());  // a write of nothing sets the size
  EXPECT_EQ(dir_.size("Data.Bin"), 5);
  // The duplicate shares the file pointer, and survives the original.
  DosResult copy = dos_duplicate(h);
  ASSERT_TRUE(copy.ok());
  // Moves the pointer through the original handle only; the copy then reads from 1 and gets "ello"
  // out of "hello".
  dos_seek(h, seek_from::start, 1);
  EXPECT_TRUE(dos_close(h).ok());
  EXPECT_EQ(dos_read(copy.ax, buffer, 4).ax, 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_TRUE(dos_commit(copy.ax).ok());
  EXPECT_TRUE(dos_read(h, buffer, 1).carry);
}

TEST_F(DosFiles, FullDiskGivesAShortCountNotAnError) {
  // This Linux device refuses each write for lack of space.
  DosResult h = dos_open("/dev/full", open_mode::write);
  ASSERT_TRUE(h.ok());
  DosResult r = dos_write(h.ax, "abc", 3);
  // A caller that looks only at carry would miss the full disk; it has to compare the count with
  // what it asked for.
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
}

TEST_F(DosFiles, RenameCreateNewAndDelete) {
  dir_.write("Old.Txt", "x");
  EXPECT_TRUE(dos_rename(dir_.path() + "/OLD.TXT", dir_.file("New.Txt")).ok());
  EXPECT_TRUE(dir_.exists("New.Txt"));
  EXPECT_FALSE(dir_.exists("Old.Txt"));
  DosResult fresh = dos_create_new(dir_.file("Fresh.Dat"), 0);
  ASSERT_TRUE(fresh.ok());
  dos_close(fresh.ax);
  EXPECT_TRUE(dos_delete(dir_.path() + "\\FRESH.DAT").ok());
  EXPECT_FALSE(dir_.exists("Fresh.Dat"));
}

TEST_F(DosFiles, LocksBelongToTheHandle) {
  dir_.write("shared.dat", std::string(100, 'x'));
  std::uint16_t first = open_ok(dir_.file("shared.dat"));
  std::uint16_t second = open_ok(dir_.file("shared.dat"));
  // Locks bytes 10 to 29. A region from 25 to 34 overlaps it, and one from 30 to 39 just does not.
  ASSERT_TRUE(dos_lock(first, 10, 20).ok());
  DosResult clash = dos_lock(second, 25, 10);
  EXPECT_TRUE(clash.carry);
  EXPECT_EQ(clash.ax, 33);
  EXPECT_TRUE(dos_lock(second, 30, 10).ok());  // the bytes after the region are free
  // Closing another handle of the same file keeps the first handle's lock.
  std::uint16_t third = open_ok(dir_.file("shared.dat"));
  // Ordinary POSIX record locks belong to the process and vanish when it closes any descriptor of
  // the file, so they would fail this check.
  dos_close(third);
  EXPECT_EQ(dos_lock(second, 10, 1).ax, 33);
  EXPECT_TRUE(dos_unlock(first, 10, 20).ok());
  EXPECT_TRUE(dos_lock_wait(second, 10, 20).ok());
}

// Kept outside the test so that the hooks can count without capturing anything. One hook adds 1
// and the other 100, which lets a single number show how often each of them ran.
int hook_calls = 0;

TEST_F(DosFiles, AWaitForAnotherHandlesLockGivesUpTheCpu) {
  dir_.write("shared.dat", std::string(10, 'x'));
  std::uint16_t holder = open_ok(dir_.file("shared.dat"));
  std::uint16_t waiter = open_ok(dir_.file("shared.dat"));
  dos_set_lock_wait_hooks([] { hook_calls += 1; }, [] { hook_calls += 100; });
  ASSERT_TRUE(dos_lock_wait(waiter, 0, 4).ok());  // free: no wait, no hooks
  EXPECT_EQ(hook_calls, 0);
  ASSERT_TRUE(dos_unlock(waiter, 0, 4).ok());

  // Another process holds the region for a moment.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child inherits both handles, and its copy of holder refers to the same open file as the
  // parent's.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!dos_lock(holder, 0, 4).ok() || write(ready[1], "x", 1) != 1) _exit(1);
    usleep(100000);
    // Ending the process closes its handles, and that releases the lock the parent is waiting for.
    _exit(0);
  }
  char signal;
  // Waits until the child has the lock; otherwise the parent could take the region first.
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  dos_close(holder);  // the child's copy of the handle keeps the lock
  // The plain lock call fails at once where dos_lock_wait would wait.
  EXPECT_EQ(dos_lock(waiter, 0, 4).ax, 33);
  EXPECT_TRUE(dos_lock_wait(waiter, 0, 4).ok());
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // One call of each hook for the whole wait, however long it lasted.
  EXPECT_EQ(hook_calls, 101);
  // The hooks would otherwise stay in place for later waits in this process.
  dos_set_lock_wait_hooks(nullptr, nullptr);
}

TEST_F(DosFiles, FindFirstAndNext) {
  dir_.write("alpha.dat", "12345");
  dir_.write("Beta.DAT", "");
  dir_.write("gamma.txt", "");
  dir_.write("long-file-name.dat", "");  // no 8.3 form: DOS never sees it
  dir_.make_directory("sub.dat");
  DosFindData found;
  std::vector<std::string> names;
  // With attribute 0 the directory sub.dat is left out although its name matches.
  for (DosResult r = dos_find_first(dir_.path() + "\\*.DAT", 0, found); r.ok();
       r = dos_find_next(found))
    names.push_back(found.name);
  // Names come back in capitals, but the order fits the host names' bytes, where 'B' (42h) comes
  // before 'a' (61h).
  EXPECT_EQ(names, (std::vector<std::string>{"BETA.DAT", "ALPHA.DAT"}));

  ASSERT_TRUE(dos_find_first(dir_.path() + "/A?PHA.*", 0x3F, found).ok());
  EXPECT_EQ(found.name, "ALPHA.DAT");
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(found.attribute & file_attribute::directory, 0);
  // A directory is found only when its attribute bit is asked for; the same search with 0 fails
  // below.
  ASSERT_TRUE(dos_find_first(dir_.file("SUB.DAT"), file_attribute::directory, found).ok());
  EXPECT_EQ(found.attribute & file_attribute::directory, file_attribute::directory);
  EXPECT_TRUE(dos_find_first(dir_.file("SUB.DAT"), 0, found).carry);
  // One name without wildcards finds what the same name opens, a long host name too.
  ASSERT_TRUE(dos_find_first(dir_.path() + "\\LONG-FILE-NAME.DAT", 0, found).ok());
  EXPECT_EQ(found.name, "LONG-FILE-NAME.DAT");
  // A name without wildcards has one match at most, so the search is over: 18 means no more files.
  EXPECT_EQ(dos_find_next(found).ax, 18);
}

TEST_F(DosFiles, CurrentDirectoryAndDrive) {
  char saved[4096];
  // The current directory belongs to the whole process and is put back at the end.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  dir_.make_directory("Work/Deep");
  ASSERT_TRUE(dos_set_current_directory(dir_.path() + "\\WORK\\DEEP").ok());
  std::string current;
  ASSERT_TRUE(dos_get_current_directory(0, current).ok());
  // DOS reports the path without its leading separator. The expected text keeps the case of the
  // directories on disk, not the capitals used to get there.
  std::string expected = dir_.path().substr(1) + "/Work/Deep";
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(current, expected);
  EXPECT_EQ(dos_current_drive(), 2);  // C:
  // Here drives count from 1, with 0 for the current one, so 5 is E:, which does not exist.
  EXPECT_EQ(dos_get_current_directory(5, current).ax, 15);
  // The low byte of ax is the major version.
  EXPECT_GE(dos_version().ax & 0xFF, 3);
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
