/*
 * Checks the reading of text lines and fixed-size records through buffers, the creation of empty
 * files, and the DOS memory blocks that hold the record buffers. The fixture starts the file,
 * memory and buffer layers afresh in that order for each test. For records the path is open, read
 * until the shared buffered_end flag is set, then close; the flag belongs to the layer and not to
 * one file, so it has to be looked at right after the call it concerns. Memory tests compare the
 * largest free block before and after a request.
 */
#include "kit/files/buffered_files.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kit::files;
using kit::terminal::TextFile;

// The pause after a file error is set to zero so that failing opens do not slow the run. Starting
// the file layer again at the end keeps open files from reaching the next test.
class BufferedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dos_files_init();
    platform::dos_memory_init(480);
    file_layer_init();
    file_layer().error_pause_ms = 0;
    buffered_files_init();
  }
  void TearDown() override { platform::dos_files_init(); }

  // Reads a fixed number of lines instead of stopping at the end, so a test can also see what
  // further calls return there. Each call gets a fresh line, which rules out text left from the
  // one before.
  std::vector<std::string> lines_of(const std::string& content, std::uint16_t limit, int calls) {
    dir.write("text", content);
    TextFile file;
    kit::terminal::assign_text_file(file, dir.file("text"));
    EXPECT_EQ(kit::terminal::text_reset(file), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < calls; ++i) {
      util::Text line;
      read_text_line(file, line, limit);
      lines.push_back(line.str());
    }
    kit::terminal::text_close(file);
    return lines;
  }

  test_support::TempDir dir;
};

// The limit is one more than the characters kept: with 3, "12345" gives "12". CR is dropped
// wherever it stands, so "c\rd" reads as "cd". The end of the file is reported as a line holding
// just Ctrl-Z, and a line that begins with Ctrl-Z looks the same although "EF" still follows it.
TEST_F(BufferedFilesTest, ReadTextLine) {
  const std::string eof = "\x1A";
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += static_cast<char>('A' + i % 26);
  struct Case {
    std::string content;
    std::uint16_t limit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // 255 characters are kept and the rest of the line is passed over: the lines after it
      // keep their numbers.
      {long_line + "\r\nnext\r\n", 256, {long_line.substr(0, 255), "next", eof}},
      {long_line + long_line + "\nnext\n", 256, {long_line.substr(0, 255), "next", eof}},
      {"", 256, {eof, eof}},
      {"\x1A", 256, {eof, eof}},
      {"a\r\nb\nc\rd\r\n", 256, {"a", "b", "cd", eof}},
      // A Ctrl-Z ends the line's text; reading goes on with the next line.
      {"AB\x1A"
       "CD\nEF\n",
       256,
       {"AB", "EF", eof}},
      {"\x1A"
       "CD\nEF\n",
       256,
       {eof, "EF", eof}},
      {"\n\nx", 256, {"", "", "x", eof}},
      {"\x01\xB0\xFF\n", 129, {"\x01\xB0\xFF", eof}},
      {"12345\n6\n", 3, {"12", "6", eof}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lines_of(c.content, c.limit, static_cast<int>(c.lines.size())), c.lines)
        << c.content.substr(0, 20);
}

// The lines are 18 or 19 bytes long, 1,890 bytes in all, so the places where the buffer is
// refilled fall at different points within a line.
TEST_F(BufferedFilesTest, LinesAcrossRefills) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += "setting number " + std::to_string(i) + "\r\n";
  std::vector<std::string> lines = lines_of(content, 256, 101);
  EXPECT_EQ(lines[0], "setting number 0");
  EXPECT_EQ(lines[99], "setting number 99");
  EXPECT_EQ(lines[100], "\x1A");
}

TEST_F(BufferedFilesTest, CreateEmptyFile) {
  dir.write("ENDPCB", "something");
  create_empty_file(dir.file("ENDPCB"));
  EXPECT_TRUE(dos_exists(dir.file("ENDPCB")));
  EXPECT_EQ(dir.read("ENDPCB"), "");
  create_empty_file(dir.file("NEW"));
  EXPECT_TRUE(dos_exists(dir.file("NEW")));
}

// Fills record i with the byte i % 250 + 1. The value runs from 1 to 250 and is never 0, so a
// zero-filled buffer cannot pass for data, and checking the first and last byte shows whether a
// record is aligned.
std::string records(int count, int size) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += std::string(static_cast<std::size_t>(size), static_cast<char>(i % 250 + 1));
  return bytes;
}

// Opening a device reports the end at once and takes no buffer; closing such a file must still
// work.
TEST_F(BufferedFilesTest, DevicesAreNoRecordFiles) {
  // /dev/zero would hand out zero records for ever.
  BufferedRecordFile file;
  buffered_open(file, "/dev/zero", 20, 53);
  EXPECT_TRUE(buffered_files().buffered_end);
  EXPECT_FALSE(file.buffer);
  buffered_close(file);
}

// The seven bytes of "partial" are less than a record and are not handed out. The read that hits
// the end leaves the caller's record untouched, which the 0xEE filling proves.
TEST_F(BufferedFilesTest, RecordsAreHandedOutInOrder) {
  dir.write("USERNET.DAT", records(5, 53) + "partial");
  BufferedRecordFile file;
  buffered_open(file, dir.file("USERNET.DAT"), 20, 53);
  ASSERT_FALSE(buffered_files().buffered_end);
  std::array<std::uint8_t, 53> record{};
  for (int i = 0; i < 5; ++i) {
    buffered_read(file, record.data());
    ASSERT_FALSE(buffered_files().buffered_end);
    EXPECT_EQ(record[0], i + 1);
    EXPECT_EQ(record[52], i + 1);
    if (i == 2) {
      EXPECT_EQ(buffered_position(file), 3);
    }
  }
  record.fill(0xEE);
  buffered_read(file, record.data());
  EXPECT_TRUE(buffered_files().buffered_end);
  EXPECT_EQ(record[0], 0xEE);
  buffered_close(file);
  EXPECT_FALSE(file.buffer);
}

// The buffer holds 20 records, 20 * 53 = 1060 bytes. The base changes with each refill, so the
// number of different values counts the reads. It is noted before the end is tested, or the last,
// empty read would be missed.
TEST_F(BufferedFilesTest, OneDosReadPerBufferFull) {
  dir.write("USERNET.DAT", records(1000, 53));
  BufferedRecordFile file;
  buffered_open(file, dir.file("USERNET.DAT"), 20, 53);
  EXPECT_EQ(file.buffer_size, 1060);
  std::array<std::uint8_t, 53> record{};
  std::set<std::uint16_t> refills;
  int handed_out = 0;
  while (true) {
    buffered_read(file, record.data());
    refills.insert(file.base);
    if (buffered_files().buffered_end) break;
    EXPECT_EQ(file.count, 20);
    EXPECT_EQ(record[0], handed_out % 250 + 1);
    ++handed_out;
  }
  EXPECT_EQ(handed_out, 1000);
  // 50 full buffers and one read that finds nothing.
  EXPECT_EQ(refills.size(), 51u);
  EXPECT_EQ(buffered_position(file), 1000);
  buffered_close(file);
}

// 2,000 records would need 106,000 bytes, more than a 16-bit size can express. The capacity comes
// down to 1,226 whole records, 1,226 * 53 = 64,978 bytes. A failed open leaves neither handle nor
// buffer, and closing it is still allowed.
TEST_F(BufferedFilesTest, CapacityAndFailedOpen) {
  dir.write("USERNET.DAT", records(2, 53));
  BufferedRecordFile file;
  buffered_open(file, dir.file("USERNET.DAT"), 2000, 53);
  EXPECT_EQ(file.capacity, 1226);
  EXPECT_EQ(file.buffer_size, 64978);
  buffered_close(file);

  BufferedRecordFile missing;
  buffered_open(missing, dir.file("NOSUCH.DAT"), 20, 53);
  EXPECT_TRUE(buffered_files().buffered_end);
  EXPECT_EQ(missing.handle, no_handle);
  EXPECT_FALSE(missing.buffer);
  buffered_close(missing);
}

// 100 bytes are rounded up to 7 paragraphs, 112 bytes, and the control paragraph makes 128 in all.
TEST_F(BufferedFilesTest, DosMemoryBlocks) {
  std::uint32_t before = dos_largest_block();
  EXPECT_GT(before, 65535u);
  DosBlock block;
  dos_getmem(block, 100);
  ASSERT_TRUE(block);
  // 7 paragraphs and the block's control paragraph.
  EXPECT_EQ(before - dos_largest_block(), 8u * 16);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block.data[i], 0);
  // Dirties the rounded-up size and not just the 100 bytes asked for, so that the zeros found
  // after the next request must come from the allocation.
  std::fill(block.data, block.data + 112, 0xAA);
  // Kept aside because dos_freemem clears the block; the later comparison shows that the very same
  // memory was handed out again.
  std::uint16_t segment = block.segment;
  dos_freemem(block);
  EXPECT_FALSE(block);
  EXPECT_EQ(dos_largest_block(), before);
  // The same memory again comes back zero-filled.
  dos_getmem(block, 100);
  EXPECT_EQ(block.segment, segment);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block.data[i], 0);
  dos_freemem(block);
  // Freeing a block that is already empty does nothing, so a second call does no harm.
  dos_freemem(block);
}

// Two blocks of 40,000 bytes need 80,000, more than 64 KB can hold, so the second request ends the
// program with code 99. EXPECT_EXIT runs this in a child process, which keeps the exit and the
// small memory away from the other tests.
TEST_F(BufferedFilesTest, OutOfDosMemoryEndsTheProgram) {
  auto exhaust = [] {
    platform::dos_memory_init(64);
    DosBlock first;
    DosBlock second;
    dos_getmem(first, 40000);
    dos_getmem(second, 40000);
  };
  EXPECT_EXIT(exhaust(), ::testing::ExitedWithCode(99), "");
}

}  // namespace
