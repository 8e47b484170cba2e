/*
 * Drives the DOS-style file calls against real files and devices and checks return values, the
 * state in file_layer() and the diagnostic text. Diagnostics pass through a TextFile whose write
 * and flush routine is capture, so they land in one string that captured_lines splits up. The
 * fixture starts the platform and the layer afresh for each of its tests, with a retry limit of 3,
 * so an error that is retried shows as three equal lines. The last test does without the fixture
 * and reads the messages from a door's local screen.
 */
#include "kit/files/dos_file_layer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/local_door.h"
#include "tests/support/temp_dir.h"
#include "util/saved_text.h"

namespace {

using namespace kit::files;
using kit::terminal::TextFile;
using kit::terminal::TextMode;

// Global because capture is a plain function that gets nothing but the TextFile. Loops clear it
// before each case so that one case's lines are not counted in the next.
std::string captured;
// Serves as both the write and the flush routine of sink. Setting buffer_position back to 0 marks
// the bytes as taken; otherwise the next call would append them again.
std::uint16_t capture(TextFile& file) {
  captured.append(reinterpret_cast<const char*>(file.buffer), file.buffer_position);
  file.buffer_position = 0;
  return 0;
}

// Counts only text ended by CR LF; an unfinished tail is left out. For "ab\r\n" the search finds
// 2, stores "ab" and goes on at 4.
std::vector<std::string> captured_lines() {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = captured.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(captured.substr(start, end - start));
  return lines;
}

class FileLayerTest : public ::testing::Test {
 protected:
  // The test's own settings follow file_layer_init so that the initialisation cannot overwrite
  // them.
  void SetUp() override {
    platform::dos_files_init();
    file_layer_init();
    file_layer().error_pause_ms = 0;
    file_layer().file_retry_limit = 3;
    sink.mode = TextMode::output;
    sink.read_or_write = capture;
    sink.flush = capture;
    // The layer keeps a pointer to a member of this fixture object, which ends with the test, so
    // it has to be set again for each test.
    file_layer().diagnostic_output = &sink;
    captured.clear();
  }
  // Also runs when an ASSERT ended the test before its file_close calls, so the next test still
  // meets a freshly initialised platform.
  void TearDown() override { platform::dos_files_init(); }

  TextFile sink;
  test_support::TempDir dir;
};

TEST_F(FileLayerTest, OpenFailures) {
  dir.write("present", "x");
  struct Case {
    std::string name;
    std::uint8_t access;
    std::vector<std::string> lines;
    std::uint16_t last_error;
  };
  const std::string missing_dir = dir.file("nodir/FILE.DAT");
  // dir.file("") is the temporary directory itself. It cannot be opened for writing, whatever the
  // user's permissions, which makes it a dependable source of "access denied".
  const Case cases[] = {
      // Not there: silent, at once, and the last error stays as it was.
      {dir.file("absent"), 0, {}, 1234},
      // A missing directory is reported once and not retried.
      {missing_dir,
       0,
       {" DOS error [DIR NOT FOUND] on file [" + missing_dir + "] during [OPEN]"},
       3},
      // Access denied is tried file_retry_limit times.
      {dir.file(""), 1,
       std::vector<std::string>(
           3, " DOS error [ACCESS DENIED] on file [" + dir.file("") + "] during [OPEN]"),
       5},
      // Other codes are shown as numbers: 12 is an invalid access code.
      {dir.file("present"), 7,
       std::vector<std::string>(
           3, " DOS error [12] on file [" + dir.file("present") + "] during [OPEN]"),
       12},
      // Nothing but blanks: no call at all.
      {"   ", 0, {}, 1234},
  };
  for (const Case& c : cases) {
    captured.clear();
    // None of the error codes expected here is 1234, so finding it afterwards proves that the open
    // left the field alone.
    file_layer().last_dos_error = 1234;
    EXPECT_EQ(file_open(c.name, c.access), no_handle) << c.name;
    EXPECT_EQ(captured_lines(), c.lines) << c.name;
    EXPECT_EQ(file_layer().last_dos_error, c.last_error) << c.name;
  }
}

TEST_F(FileLayerTest, RetryCountFromTheEnvironment) {
  struct Case {
    const char* value;
    std::int16_t limit;
  };
  // 40000 is above 32767, the top of the 16-bit limit, and gives the default 5, as do an unset
  // variable, "0" and a word. Leading blanks are skipped, and a negative number is taken as it
  // stands.
  const Case cases[] = {{nullptr, 5}, {"0", 5},   {"many", 5}, {"2", 2},
                        {"  7", 7},   {"-1", -1}, {"40000", 5}};
  for (const Case& c : cases) {
    if (c.value == nullptr)
      unsetenv("RETRY_COUNT");
    else
      setenv("RETRY_COUNT", c.value, 1);
    read_retry_count();
    EXPECT_EQ(file_layer().file_retry_limit, c.limit) << (c.value ? c.value : "unset");
  }
  unsetenv("RETRY_COUNT");
  // Below 1 nothing is attempted, not even for a file that is there.
  dir.write("present", "x");
  // Set directly, because "0" in the variable would give 5.
  file_layer().file_retry_limit = 0;
  EXPECT_EQ(file_open(dir.file("present"), 0), no_handle);
  std::uint8_t byte;
  EXPECT_EQ(file_read(0, &byte, 1), -1);
}

TEST_F(FileLayerTest, NamesAreTrimmedAndKeptByHandle) {
  dir.write("data", "0123456789");
  std::string name = dir.file("data");
  FileHandle handle = file_open(name + "  \t\r\n", 2);
  ASSERT_NE(handle, no_handle);
  EXPECT_EQ(file_layer().current_file_name, name);
  // The name table starts at first_named_handle, so these two checks must stop the test before an
  // index outside the table is used.
  ASSERT_GE(handle, first_named_handle);
  ASSERT_LE(handle, last_named_handle);
  EXPECT_EQ(file_layer().handle_names[handle - first_named_handle], name);
  file_close(handle);
  // Closing leaves the name; the next file on the same handle replaces it.
  EXPECT_EQ(file_layer().handle_names[handle - first_named_handle], name);
  // The handle just closed is given out again. The test depends on this to have both names meet in
  // the same slot.
  FileHandle again = file_create(dir.file("other"));
  EXPECT_EQ(again, handle);
  EXPECT_EQ(file_layer().handle_names[handle - first_named_handle], dir.file("other"));
  file_close(again);
}

TEST_F(FileLayerTest, ReadWriteAndSeek) {
  FileHandle handle = file_create(dir.file("records"));
  ASSERT_NE(handle, no_handle);
  // 65535 is the largest count a 16-bit parameter holds, so 70000 bytes take two writes: 65535 and
  // then 4465.
  std::string block(0xFFFF, 'r');
  file_write(handle, block.data(), 0xFFFF);
  EXPECT_FALSE(file_layer().short_write);
  file_write(handle, block.data(), 70000 - 0xFFFF);
  // Positions above 64K come back in DX.
  file_lseek(handle, 0, 0, platform::seek_from::end);
  // 70000 is 1 * 65536 + 4464; a result built from the low word alone would be 4464.
  EXPECT_EQ(file_result(), 70000u);
  // The position is record number times record size: 2000 * 53 = 106000. The product needs more
  // than 16 bits, and lying past the end of the 70000-byte file is no error.
  file_rseek(handle, 2000, 53, platform::seek_from::start);
  EXPECT_EQ(file_result(), 106000u);
  file_rseek(handle, 3, 53, platform::seek_from::start);
  EXPECT_EQ(file_result(), 159u);
  char buffer[4];
  EXPECT_EQ(file_read(handle, buffer, 4), 4);
  file_close(handle);
  EXPECT_TRUE(captured.empty());
}

TEST_F(FileLayerTest, ReadAndWriteFailures) {
  dir.write("data", "abc");
  // Access 0 opens for reading and 1 for writing; each handle is then used for the operation it
  // does not allow.
  FileHandle reader = file_open(dir.file("data"), 0);
  FileHandle writer = file_open(dir.file("data"), 1);
  ASSERT_NE(reader, no_handle);
  ASSERT_NE(writer, no_handle);
  std::string big(0xFFFF, 'w');
  struct Case {
    FileHandle handle;
    std::uint16_t count;
    // One line is printed per failed attempt, so this is also the number of attempts: a denied
    // write is tried once, a denied read three times.
    std::size_t lines;
    const char* line;
  };
  // A write that fails sets short_write, also when 65535 bytes were asked for.
  const Case writes[] = {{reader, 3, 1, "[ACCESS DENIED]"}, {reader, 0xFFFF, 1, "[ACCESS DENIED]"}};
  for (const Case& c : writes) {
    captured.clear();
    // Cleared so that the flag seen below comes from this write and not from the case before.
    file_layer().short_write = false;
    file_write(c.handle, big.data(), c.count);
    EXPECT_TRUE(file_layer().short_write) << c.count;
    ASSERT_EQ(captured_lines().size(), c.lines);
    EXPECT_NE(captured_lines()[0].find(c.line), std::string::npos);
    EXPECT_NE(captured_lines()[0].find("during [WRITE]"), std::string::npos);
  }
  // Reads retry only on access denied.
  const Case reads[] = {{writer, 3, 3, "[ACCESS DENIED]"}, {19, 3, 1, "[6]"}};
  // No file was opened on handle 19. Its code 6, invalid handle, is printed as a number and not
  // retried.
  for (const Case& c : reads) {
    captured.clear();
    char buffer[3];
    EXPECT_EQ(file_read(c.handle, buffer, c.count), -1);
    ASSERT_EQ(captured_lines().size(), c.lines);
    EXPECT_NE(captured_lines()[0].find(c.line), std::string::npos);
    EXPECT_NE(captured_lines()[0].find("during [READ]"), std::string::npos);
  }
  file_close(reader);
  file_close(writer);
}

// Writes to /dev/full fail for lack of space. In DOS terms that is a write of fewer bytes than
// asked, not an error code, so short_write is the only sign of it.
TEST_F(FileLayerTest, FullDiskIsAShortWriteWithoutDiagnostic) {
  FileHandle full = file_open("/dev/full", 1);
  ASSERT_NE(full, no_handle);
  file_write(full, "0123456789", 10);
  EXPECT_TRUE(file_layer().short_write);
  EXPECT_TRUE(captured.empty());
  file_close(full);
}

TEST_F(FileLayerTest, DevicesAreNotReadToTheirEnd) {
  dir.write("present", "x");
  FileHandle disk = file_open_disk(dir.file("present"), 0);
  EXPECT_NE(disk, no_handle);
  file_close(disk);
  EXPECT_TRUE(captured.empty());
  for (std::string device : {"/dev/zero", "/dev/null"}) {
    captured.clear();
    // The refusal looks like a denied open but is reported once, where file_open reports access
    // denied file_retry_limit times.
    EXPECT_EQ(file_open_disk(device, 0), no_handle) << device;
    EXPECT_EQ(captured_lines(), std::vector<std::string>{" DOS error [ACCESS DENIED] on file [" +
                                                         device + "] during [OPEN]"});
    EXPECT_EQ(file_layer().last_dos_error, 5);
  }
}

TEST_F(FileLayerTest, ExistsAndItsTrace) {
  dir.write("here.txt", "x");
  dir.make_directory("SUB");
  struct Case {
    const char* debug;
    std::string name;
    bool exists;
    std::string trace;
  };
  const std::string here = dir.file("here.txt");
  // Only the exact value "ON" turns the trace on; "on" does not. "*.TXT" finds here.txt, so
  // patterns ignore case. A blank name gives false without a trace line even when the switch is
  // on.
  const Case cases[] = {
      {"ON", here + "   ", true, "dos_exists(" + here + ")? -> TRUE"},
      {"ON", dir.file("gone.txt"), false, "dos_exists(" + dir.file("gone.txt") + ")? -> FALSE"},
      {"on", here, true, ""},
      {nullptr, here, true, ""},
      // Directories count, and a pattern asks for any match.
      {nullptr, dir.file("SUB"), true, ""},
      {nullptr, dir.file("*.TXT"), true, ""},
      {nullptr, dir.file("*.DAT"), false, ""},
      {"ON", "  ", false, ""},
  };
  for (const Case& c : cases) {
    if (c.debug == nullptr)
      unsetenv("TESDEBUG");
    else
      setenv("TESDEBUG", c.debug, 1);
    read_debug_switch();
    // Set again after read_debug_switch, so that the trace reaches sink whatever that call did to
    // the output.
    file_layer().diagnostic_output = &sink;
    captured.clear();
    EXPECT_EQ(dos_exists(c.name), c.exists) << c.name;
    EXPECT_EQ(captured, c.trace.empty() ? "" : c.trace + "\r\n") << c.name;
  }
  unsetenv("TESDEBUG");
}

TEST_F(FileLayerTest, SeekTextEnd) {
  struct Case {
    std::string content;
    std::uint32_t position;
  };
  // The expected position is the first 0x1A in the last block, or else the file's end. In the last
  // case the mark is byte 127, one before the final 128 bytes (128 to 255), so the answer is 256.
  // Each mark ends its literal because b, c and d are hex digits and would be read as part of the
  // escape.
  const Case cases[] = {
      {"", 0},
      {"abc\r\n", 5},
      {"abc\r\n\x1A", 5},
      {"abc\x1A\x1A\x1A", 3},
      // Only the last 128-byte block is searched.
      {"a\x1A" + std::string(200, 'b'), 202},
      {std::string(128, 'c') + "\x1A", 128},
      {std::string(127, 'c') + "\x1A" + std::string(128, 'd'), 256},
  };
  for (const Case& c : cases) {
    dir.write("text", c.content);
    FileHandle handle = file_open(dir.file("text"), 2);
    ASSERT_NE(handle, no_handle);
    file_seek_text_end(handle);
    // Moving by 0 from the current position changes nothing but makes file_result give that
    // position.
    file_lseek(handle, 0, 0, platform::seek_from::current);
    EXPECT_EQ(file_result(), c.position) << c.content.size();
    file_close(handle);
  }
  // A handle that can only write cannot look for the mark; the text goes after everything.
  dir.write("text", "abc\x1A");
  FileHandle writer = file_open(dir.file("text"), 1);
  file_seek_text_end(writer);
  file_lseek(writer, 0, 0, platform::seek_from::current);
  // Three letters and the mark; a handle that can read would have stopped at 3.
  EXPECT_EQ(file_result(), 4u);
  file_close(writer);
}

TEST_F(FileLayerTest, RemoveAndCreate) {
  dir.write("old", "contents");
  FileHandle handle = file_create(dir.file("old"));
  ASSERT_NE(handle, no_handle);
  file_close(handle);
  // Creating over an existing file empties it.
  EXPECT_EQ(dir.read("old"), "");
  file_remove(dir.file("old") + " ");
  EXPECT_FALSE(dos_exists(dir.file("old")));
  // Failures to remove are not reported.
  file_remove(dir.file("old"));
  EXPECT_EQ(file_create(dir.file("nodir/new")), no_handle);
  // One line in all: the second remove added none, and a missing directory is not retried on
  // create either.
  EXPECT_EQ(captured_lines().size(), 1u);
  EXPECT_NE(captured.find("during [CREAT]"), std::string::npos);
}

// The debug trace is a text file written through this layer: when its own writes fail, the report
// of that failure has nowhere to go and is dropped instead of being written there again.
TEST_F(FileLayerTest, ADiagnosticThatCannotBeWrittenIsDropped) {
  TextFile trace;
  kit::terminal::assign_text_file(trace, dir.file("trace.out"));
  ASSERT_EQ(kit::terminal::text_rewrite(trace), 0);
  // Closes the handle behind the text file's back, so trace still counts as open while its writes
  // fail.
  platform::dos_close(static_cast<std::uint16_t>(trace.handle));
  file_layer().diagnostic_output = &trace;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(file_open(dir.file("nodir/x"), 0), no_handle);
  EXPECT_TRUE(file_layer().short_write);
  // Back to sink before trace goes out of scope. The open that follows must be reported again,
  // which shows that dropping a report does not silence later ones.
  file_layer().diagnostic_output = &sink;
  EXPECT_EQ(file_open(dir.file("nodir/x"), 0), no_handle);
  EXPECT_EQ(captured_lines().size(), 1u);
}

// In a door as it starts: diagnostics, and the saved texts' low-heap warning, on the local screen.
TEST(FileLayerInTheDoor, DiagnosticsShowOnTheLocalScreen) {
  test_support::LocalDoor door(true);
  file_layer().error_pause_ms = 0;
  EXPECT_EQ(file_open("NODIR\\X.DAT", 0), no_handle);
  EXPECT_TRUE(
      door.screen_contains(" DOS error [DIR NOT FOUND] on file [NODIR\\X.DAT] during [OPEN]"));
  // The 13 characters saved below are fewer than the 50 bytes left, so the warning comes before
  // the heap is really full.
  util::saved_texts().heap_size = util::saved_texts().heap_used + 50;
  util::SavedText text;
  util::savestr(text, "C:\\PCB\\CALLER");
  EXPECT_TRUE(door.screen_contains("out of heap, savestr: [C:\\PCB\\CALLER]"));
}

}  // namespace
