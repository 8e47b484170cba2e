/*
 * Drives the shared record files through real files in a temporary directory: opening, seeking,
 * reading and writing by byte position, flushing and locking. The checks follow the position kept
 * in SharedRecordFile as well as the bytes on disk, since the record number is worked out from
 * that position. The last test forks a second process, because the lock has to hold between nodes
 * and not just between handles.
 */
#include "nodefiles/shared_record_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nodefiles;

// The handle table and the flush method belong to the whole process, so both layers are set up
// afresh before and after each test. Otherwise the reopen method chosen in one test would carry
// over into the next.
class SharedRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dos_files_init();
    shared_files_init();
  }
  void TearDown() override {
    platform::dos_files_init();
    shared_files_init();
  }

  test_support::TempDir dir_;
};

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST_F(SharedRecords, RecordPositionsAndShortReads) {
  std::string contents;
  for (char c = 'a'; c <= 'c'; ++c) contents += std::string(53, c);
  // 105 bytes are one whole record and 52 bytes of the next, and shared_count leaves the partial
  // one out.
  dir_.write("USERNET.DAT", contents.substr(0, 105));  // record 1 lacks its last byte
  SharedRecordFile file;
  ASSERT_TRUE(shared_open(file, dir_.file("usernet.dat"), 53));
  EXPECT_FALSE(file.created);
  EXPECT_EQ(shared_count(file), 1);
  std::array<std::uint8_t, 53> record;
  shared_seek(file, 53);
  EXPECT_EQ(shared_current(file), 1);
  EXPECT_EQ(shared_size(file), 105);
  EXPECT_EQ(file.position, 53);  // the size leaves the position, and the DOS pointer, alone
  // The 52 bytes that exist are delivered, the 53rd is zeroed, and the position moves only by what
  // was read: 53 + 52 = 105.
  shared_read(file, record);
  EXPECT_EQ(text_of(record), std::string(52, 'b') + std::string(1, '\0'));
  EXPECT_EQ(file.position, 105);
  shared_read(file, record);  // past the end: a zero record, position unchanged
  EXPECT_EQ(text_of(record), std::string(53, '\0'));
  EXPECT_EQ(file.position, 105);

  shared_seek(file, 0);
  shared_read(file, record);
  EXPECT_EQ(shared_current(file), 1);  // the 1-based number of the record just read
  // Offset 106 is one byte past the end of the file. The write leaves that byte as a gap and
  // brings the file to 159 bytes, which makes three records.
  shared_seek(file, 2 * 53);           // node 3
  std::array<std::uint8_t, 53> third;
  third.fill('c');
  shared_write(file, third);
  EXPECT_EQ(shared_count(file), 3);
  shared_close(file);
  EXPECT_EQ(dir_.read("USERNET.DAT").substr(106), std::string(53, 'c'));
}

TEST_F(SharedRecords, MissingFilesAndDirectories) {
  SharedRecordFile file;
  ASSERT_TRUE(shared_open(file, dir_.file("VOLPIX.DAT"), 89));
  EXPECT_TRUE(file.created);
  EXPECT_EQ(shared_count(file), 0);
  EXPECT_TRUE(dir_.exists("VOLPIX.DAT"));
  shared_close(file);

  SharedRecordFile nowhere;
  EXPECT_FALSE(shared_open(nowhere, dir_.file("nodir/VOLPIX.DAT"), 89));
  EXPECT_EQ(nowhere.handle, 0);
  std::array<std::uint8_t, 89> record;
  // Filled with ones so that the zeros after the read must come from shared_read, even without an
  // open file.
  record.fill(0xFF);
  shared_read(nowhere, record);
  EXPECT_EQ(text_of(record), std::string(89, '\0'));
  EXPECT_EQ(shared_size(nowhere), 0);
  shared_write(nowhere, record);  // nothing happens
  EXPECT_EQ(nowhere.writes_since_flush, 0);

  dir_.write("old.dat", "left over");
  // The name differs from the existing file only in case, so this must empty old.dat and not make
  // a second file beside it.
  shared_create(file, dir_.file("OLD.DAT"), 89);
  EXPECT_NE(file.handle, 0);
  EXPECT_EQ(dir_.size("old.dat"), 0);
  shared_close(file);
  shared_delete(dir_.file("OLD.DAT"));
  EXPECT_FALSE(dir_.exists("old.dat"));
}

TEST_F(SharedRecords, FlushesOnEveryFifthWrite) {
  // Reopening by name after the file is gone leaves no handle: that shows when a flush happens.
  set_flush_method(flush::reopen);
  // With 10, the fifth write already flushes, but the file still exists then and reopening
  // succeeds. Only the tenth write meets the missing file, which shows that the count starts again
  // after a flush.
  for (int flushing_write : {5, 10}) {
    SharedRecordFile file;
    ASSERT_TRUE(shared_open(file, dir_.file("flush.dat"), 4));
    for (int i = 1; i < flushing_write; ++i) shared_write(file, std::array<std::uint8_t, 4>{});
    EXPECT_NE(file.handle, 0) << flushing_write;
    // 16 or 36 bytes. In the second round this also proves that the reopen after the fifth write
    // put the position back.
    EXPECT_EQ(file.position, 4 * (flushing_write - 1));
    ASSERT_EQ(unlink(dir_.file("flush.dat").c_str()), 0);
    shared_write(file, std::array<std::uint8_t, 4>{});
    EXPECT_EQ(file.handle, 0) << flushing_write;
    EXPECT_EQ(file.writes_since_flush, 0);
  }
  // The other methods keep the handle and the position.
  for (std::uint8_t method : {flush::commit, flush::duplicate}) {
    set_flush_method(method);
    SharedRecordFile file;
    ASSERT_TRUE(shared_open(file, dir_.file("kept.dat"), 4));
    // Six writes put one flush in the middle and one write after it, so a lost position would show
    // in the 24 bytes or the six records.
    for (int i = 0; i < 6; ++i) shared_write(file, std::array<std::uint8_t, 4>{1, 2, 3, 4});
    EXPECT_EQ(file.position, 24);
    EXPECT_EQ(shared_count(file), 6);
    shared_close(file);
    // Removed so that the next method's six records are its own and not left from this round.
    ASSERT_EQ(unlink(dir_.file("kept.dat").c_str()), 0);
  }
}

TEST_F(SharedRecords, AReaderWaitsForTheWritersLockAndSeesTheWholeRecord) {
  const std::string name = dir_.file("VOLPIX.DAT");
  dir_.write("VOLPIX.DAT", std::string(89 * 3, 'A'));
  int ready[2];
  // The child sends one byte through the pipe once it holds the lock. Without it the parent could
  // read before the lock exists and see the old record.
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Holds node 2's lock while it writes the record in two halves, slowly.
    SharedRecordFile file;
    if (!shared_open(file, name, 89)) _exit(2);
    shared_lock(file, 89, 89);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    // One buffer serves both halves: 45 bytes, then 44, make the 89 of the record. Calling
    // dos_write directly is what allows the record to be half written for a while.
    std::string half(45, 'B');
    platform::dos_seek(file.handle, platform::seek_from::start, 89);
    usleep(100000);
    platform::dos_write(file.handle, half.data(), 45);
    usleep(100000);
    platform::dos_write(file.handle, half.data(), 44);
    shared_unlock(file, 89, 89);
    // _exit ends the child without running the test framework's exit code or the destructors
    // copied from the parent.
    _exit(0);
  }
  char signal;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  SharedRecordFile file;
  ASSERT_TRUE(shared_open(file, name, 89));
  shared_seek(file, 89);
  std::array<std::uint8_t, 89> record;
  // Has to block until the child unlocks. A read that did not wait would return all 'A', or 45 'B'
  // followed by 44 'A'.
  shared_read(file, record);
  EXPECT_EQ(text_of(record), std::string(89, 'B'));
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
