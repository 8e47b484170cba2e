/*
 * Copies and moves files on a test door's board and checks the bytes that arrive, the files that
 * remain and the messages on the local screen. Failures are brought about from outside: too little
 * DOS memory for the buffer, a source that cannot be read, and a file size limit. Where a copy
 * fails, the tests look for a destination left behind, because a partial file could pass for a
 * whole one.
 */
#include "kit/files/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <string>

#include "kit/files/dos_file_layer.h"
#include "platform/dos_memory.h"
#include "tests/support/local_door.h"

namespace {

// i * 7 alone repeats every 256 bytes, so chunks would look alike. Adding i / 251 sets them apart:
// byte 0 is 0 and byte 32768 is 130, so a repeated or swapped chunk shows.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Asks the host directly, so the answer does not depend on the file layer being tested.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class FileCopy : public ::testing::Test {
 protected:
  // The member door is built before this body runs, so the pause is changed on a door that has
  // already started.
  FileCopy() { kit::files::set_error_pause_ms(0); }
  test_support::LocalDoor door;
};

TEST_F(FileCopy, CopiesEveryByteWhateverTheChunk) {
  struct Case {
    std::size_t size;
    std::uint32_t memory_kib;  // DOS memory left free; the chunk is what it allows, up to 32768
  };
  // 100000 bytes are three chunks of 32768 and a rest of 1696. With 20 KiB free, which is 20480
  // bytes, a full chunk cannot fit and a smaller one must do.
  const Case cases[] = {{0, 480}, {32768, 480}, {100000, 480}, {50000, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    platform::dos_memory_init(c.memory_kib);
    const std::string bytes = pattern_bytes(c.size);
    door.board().write("SOURCE", bytes);
    EXPECT_TRUE(kit::files::copy_file(door.board().path("SOURCE"), door.board().path("COPY")));
    EXPECT_EQ(door.board().read("COPY"), bytes);
    EXPECT_EQ(door.board().read("SOURCE"), bytes);
  }
}

TEST_F(FileCopy, WithoutMemoryForTheBufferNothingIsCopied) {
  platform::dos_memory_init(2);
  door.board().write("SOURCE", "text");
  EXPECT_FALSE(kit::files::copy_file(door.board().path("SOURCE"), door.board().path("COPY")));
  EXPECT_TRUE(door.screen_contains("Can't allocate COPY_FILE buffer!"));
}

TEST_F(FileCopy, MissingSourceOrUncreatableDestinationFailQuietly) {
  door.board().write("SOURCE", "text");
  EXPECT_FALSE(kit::files::copy_file(door.board().path("NONE"), door.board().path("COPY")));
  EXPECT_FALSE(exists(door.board().path("COPY")));
  EXPECT_FALSE(kit::files::copy_file(door.board().path("SOURCE"), door.board().path("NODIR/COPY")));
}

TEST_F(FileCopy, UnreadableSourceIsNoCopy) {
  // Reading this process's memory at address 0 fails with an I/O error.
  EXPECT_FALSE(kit::files::copy_file("/proc/self/mem", door.board().path("COPY")));
  EXPECT_FALSE(exists(door.board().path("COPY")));
}

TEST_F(FileCopy, FullDiskRemovesThePartialCopy) {
  const std::string bytes = pattern_bytes(100000);
  door.board().write("SOURCE", bytes);
  // The host's file size limit stands in for a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // Kept so the limit can be put back right after the copy, before other writes of this process
  // run into it.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // 40000 lets the first 32768-byte chunk through and cuts the second short, so a partial file
  // exists to be removed. Only the soft limit is lowered, since a lowered hard limit could not be
  // raised again without privileges.
  small.rlim_cur = 40000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  bool copied = kit::files::copy_file(door.board().path("SOURCE"), door.board().path("COPY"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);

  EXPECT_FALSE(copied);
  EXPECT_FALSE(exists(door.board().path("COPY")));
  EXPECT_TRUE(door.screen_contains("Sorry, no disk space for " + door.board().path("COPY")));
}

TEST_F(FileCopy, MoveRenamesAndTouches) {
  door.board().write("OLD", "contents");
  // A rename by itself keeps the old modification time, so a date far in the past reveals whether
  // the file was touched.
  timespec long_ago[2] = {{1000000, 0}, {1000000, 0}};
  ::utimensat(AT_FDCWD, door.board().path("OLD").c_str(), long_ago, 0);
  std::time_t before = std::time(nullptr);

  kit::files::move_file(door.board().path("OLD"), door.board().path("NEW"));
  EXPECT_FALSE(exists(door.board().path("OLD")));
  EXPECT_EQ(door.board().read("NEW"), "contents");
  struct stat info {};
  ::stat(door.board().path("NEW").c_str(), &info);
  // One second of slack allows for a file time rounded to just below the clock reading.
  EXPECT_GE(info.st_mtime, before - 1);

  // An empty file is moved as it is: no byte is made up for it.
  door.board().write("EMPTY", "");
  kit::files::move_file(door.board().path("EMPTY"), door.board().path("MOVED"));
  EXPECT_TRUE(exists(door.board().path("MOVED")));
  EXPECT_EQ(door.board().read("MOVED"), "");
}

TEST_F(FileCopy, MoveOntoAnExistingFileCopiesAndRemovesTheSource) {
  door.board().write("OLD", "new contents");
  // Longer than the new text, so a copy that did not cut the old file would leave its tail behind.
  door.board().write("NEW", "old contents that are longer");
  kit::files::move_file(door.board().path("OLD"), door.board().path("NEW"));
  EXPECT_FALSE(exists(door.board().path("OLD")));
  EXPECT_EQ(door.board().read("NEW"), "new contents");
}

}  // namespace
