/*
 * Checks DOS-style text files against real files in a temporary directory: buffering, line
 * reading, the results of opening and the errors for misuse. A file is assigned a name, opened by
 * text_reset, text_rewrite or text_append, used in that direction and closed. Opening reports
 * failure through its return value, 0 meaning success, whereas using a file in the wrong state
 * ends the program. The DOS emulation and the file layer keep global state, so the fixture
 * initialises them before each test.
 */
#include "kit/terminal/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/files/dos_file_layer.h"
#include "platform/dos_files.h"
#include "tests/support/local_door.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kit::terminal;
namespace files = kit::files;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dos_files_init();
    files::file_layer_init();
    files::set_error_pause_ms(0);
  }
  void TearDown() override { platform::dos_files_init(); }

  test_support::TempDir dir;
};

// The buffer holds 128 bytes. The first 100 stay in memory; 30 more plus the line end make 132, so
// 128 are written and 4 wait. The empty line adds 2, and closing writes the remaining 6.
TEST_F(TextFileTest, WritesReachTheFileWhenTheBufferFillsOrOnClose) {
  TextFile file;
  assign_text_file(file, dir.file("out.txt"));
  ASSERT_EQ(text_rewrite(file), 0);
  text_write(file, std::string(100, 'a'));
  EXPECT_EQ(dir.read("out.txt"), "");
  text_write_line(file, std::string(30, 'b'));
  EXPECT_EQ(dir.read("out.txt").size(), 128u);
  text_write_line(file);
  text_close(file);
  EXPECT_EQ(dir.read("out.txt"), std::string(100, 'a') + std::string(30, 'b') + "\r\n\r\n");
  EXPECT_EQ(file.mode, TextMode::closed);
}

TEST_F(TextFileTest, Append) {
  struct Case {
    const char* before;  // nullptr: no file
    const char* after;
  };
  const Case cases[] = {
      {nullptr, "new\r\n"},
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      // The end mark another program left is written over.
      {"old\r\n\x1A", "old\r\nnew\r\n"},
      {"old", "oldnew\r\n"},
  };
  for (const Case& c : cases) {
    std::string name = dir.file("log.txt");
    // All cases use the same file name, so the file of the previous case must go before the one
    // that expects none.
    std::remove(name.c_str());
    if (c.before != nullptr) dir.write("log.txt", c.before);
    TextFile file;
    assign_text_file(file, name);
    ASSERT_EQ(text_append(file), 0);
    EXPECT_EQ(file.mode, TextMode::output);
    text_write_line(file, "new");
    text_close(file);
    EXPECT_EQ(dir.read("log.txt"), c.after) << (c.before ? c.before : "no file");
  }
}

// The end mark is replaced only by actual output; opening for append and closing again must not
// cut it off.
TEST_F(TextFileTest, AppendWithoutWritingKeepsTheFile) {
  dir.write("log.txt", "old\r\n\x1A");
  TextFile file;
  assign_text_file(file, dir.file("log.txt"));
  ASSERT_EQ(text_append(file), 0);
  text_close(file);
  EXPECT_EQ(dir.read("log.txt"), "old\r\n\x1A");
}

// The results are DOS error codes: 2 for file not found, 3 for path not found and 5 for access
// denied. The empty name resolves to the directory itself, which cannot be rewritten as a file.
TEST_F(TextFileTest, OpenResults) {
  dir.write("there", "x");
  struct Case {
    std::string name;
    std::uint16_t (*open)(TextFile&);
    std::uint16_t result;
  };
  const Case cases[] = {
      {dir.file("there"), text_reset, 0},
      {dir.file("missing"), text_reset, 2},
      {dir.file("nodir/x"), text_reset, 3},
      {dir.file("nodir/x"), text_rewrite, 3},
      {dir.file("nodir/x"), text_append, 3},
      {dir.file(""), text_rewrite, 5},
      // A blank name reaches no DOS call; the failure just before it must not show through.
      {"  ", text_reset, 2},
      {"  ", text_rewrite, 2},
      {"  ", text_append, 2},
  };
  for (const Case& c : cases) {
    TextFile file;
    assign_text_file(file, c.name);
    EXPECT_EQ(c.open(file), c.result) << c.name;
    EXPECT_EQ(file.mode == TextMode::closed, c.result != 0);
    // Only a file that opened may be closed, since closing a closed one is runtime error 103.
    if (c.result == 0) text_close(file);
  }
}

TEST_F(TextFileTest, NamesAreCut) {
  TextFile file;
  std::string long_name(70, 'N');
  assign_text_file(file, long_name);
  EXPECT_EQ(files::file_layer().current_file_name, long_name.substr(0, 64));
  EXPECT_EQ(std::string(file.name.data()), long_name.substr(0, 64));
  // The explicit length carries the bytes behind the zero into the call; a plain literal would end
  // at "AB". The name must stop at the zero, so the C at index 3 may not appear in it.
  assign_text_file(file, std::string_view("AB\0CD", 5));
  EXPECT_EQ(files::file_layer().current_file_name, "AB");
  EXPECT_EQ(file.name[2], '\0');
  EXPECT_EQ(file.name[3], '\0');
}

TEST_F(TextFileTest, ReadLinesAndCharacters) {
  // CR LF, a lone LF and a lone CR each end a line. The long line is cut to the 10 characters of
  // the target, "four" and six x, and its rest is skipped instead of turning up as another line.
  // The 1Ah ends the file, hiding what follows.
  dir.write("in.txt", "one\r\ntwo\nthr\ree\rfour" + std::string(300, 'x') + "\r\nlast\x1Ahidden");
  TextFile file;
  assign_text_file(file, dir.file("in.txt"));
  ASSERT_EQ(text_reset(file), 0);
  std::vector<std::string> lines;
  while (!text_eof(file)) {
    util::BoundedString<10> line;
    text_read_line(file, line);
    lines.push_back(line.str());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "thr", "ee", "fourxxxxxx", "last"}));
  // Reading at the end keeps returning the end mark instead of failing.
  EXPECT_EQ(text_read_char(file), '\x1A');
  text_close(file);

  // The assigned name survives closing, so the file can be reopened and starts again at its first
  // byte. Read by character, the carriage return is delivered like any other.
  ASSERT_EQ(text_reset(file), 0);
  EXPECT_EQ(text_read_char(file), 'o');
  EXPECT_EQ(text_read_char(file), 'n');
  EXPECT_EQ(text_read_char(file), 'e');
  EXPECT_EQ(text_read_char(file), '\r');
  text_close(file);
}

TEST_F(TextFileTest, ABiggerBuffer) {
  std::string content;
  // This makes 20890 bytes, so the 8704-byte buffer is filled three times. Both refills fall
  // inside a line, which must still come out whole.
  for (int i = 0; i < 2000; ++i) content += "line " + std::to_string(i) + "\r\n";
  dir.write("big.txt", content);
  std::vector<std::uint8_t> buffer(8704);
  TextFile file;
  assign_text_file(file, dir.file("big.txt"));
  set_text_buffer(file, buffer.data(), static_cast<std::uint16_t>(buffer.size()));
  ASSERT_EQ(text_reset(file), 0);
  util::Text line;
  int count = 0;
  while (!text_eof(file)) {
    text_read_line(file, line);
    ASSERT_EQ(line, "line " + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 2000);
  text_close(file);
}

TEST(TextFileMisuse, EndsThroughTheRunTimeErrorPath) {
  struct Case {
    TextOpening opened;  // reset, rewrite, or append for a file left closed
    void (*misuse)(TextFile&);
    const char* error;
  };
  const Case cases[] = {
      {TextOpening::append, [](TextFile& f) { text_write(f, "closed"); }, "Runtime error: 103"},
      {TextOpening::append, [](TextFile& f) { text_close(f); }, "Runtime error: 103"},
      {TextOpening::rewrite, [](TextFile& f) { text_read_char(f); }, "Runtime error: 104"},
      {TextOpening::rewrite, [](TextFile& f) { text_eof(f); }, "Runtime error: 104"},
      {TextOpening::reset, [](TextFile& f) { text_write_line(f, "input"); }, "Runtime error: 105"},
  };
  for (const Case& c : cases) {
    // Each case gets its own door, so the error file read at the end holds only that case's
    // message.
    test_support::LocalDoor door(true);
    door.board().write("IN.TXT", "text");
    TextFile file;
    assign_text_file(file, "IN.TXT");
    std::uint16_t opened = 0;
    if (c.opened == TextOpening::reset) opened = text_reset(file);
    if (c.opened == TextOpening::rewrite) opened = text_rewrite(file);
    ASSERT_EQ(opened, 0);
    // A key on the sysop's keyboard cuts the fatal path's wait short.
    door.step_clock_while_sleeping([&door] { door.press(' '); });
    // The call runs in a child process, which exits with code 99 while the test goes on. The
    // message is checked through the error file on disk because changes in the child's memory are
    // not visible here.
    EXPECT_EXIT(c.misuse(file), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(door.board().read("$door.err").find(c.error), std::string::npos) << c.error;
  }
}

}  // namespace
