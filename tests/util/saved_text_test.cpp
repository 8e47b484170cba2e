/*
 * Exercises heap-backed texts together with the byte count kept for them, the low-heap warning and
 * the exit on overflow. The fixture routes warnings into a shared list and resets the accounting
 * before each test, because the tests compare absolute byte counts.
 */
#include "util/saved_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> warnings;
void record_warning(std::string_view line) {
  warnings.emplace_back(line);
}

class SavedTextTest : public ::testing::Test {
 protected:
  // The list is cleared last, so a line reported during the set-up cannot count against the test.
  void SetUp() override {
    util::set_saved_text_warning(record_warning);
    util::set_heap_overflow_hook(nullptr);
    util::saved_texts_init();
    warnings.clear();
  }
};

// A block is the text plus one byte: "PCBOARD" takes 8. A saved "" still owns a 1-byte block, so
// empty() is true just when there is no block.
TEST_F(SavedTextTest, BlocksOfExactlyTheirSize) {
  util::SavedText text;
  EXPECT_TRUE(text.empty());
  util::savestr(text, "PCBOARD");
  EXPECT_EQ(text.view(), "PCBOARD");
  EXPECT_EQ(util::saved_texts().heap_used, 8u);
  util::savestr(text, "");
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(util::saved_texts().heap_used, 1u);
  util::free_saved(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(util::saved_texts().heap_used, 0u);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SavedTextTest, AppendAndReplaceFromItself) {
  util::SavedText log;
  util::savestr(log, "C:\\PCB\\CALLER");
  util::append_saved(log, "3");
  EXPECT_EQ(log.view(), "C:\\PCB\\CALLER3");
  // The source view points into the block being replaced, so its characters must be copied before
  // that block goes.
  util::savestr(log, log.view().substr(7));
  EXPECT_EQ(log.view(), "CALLER3");
  // One append adds at most 128 characters, and the whole text stops at 255: 7 + 128 = 135, then
  // 135 + 128 is cut to 255.
  util::append_saved(log, std::string(300, 'x'));
  EXPECT_EQ(log.view().size(), 7u + 128u);
  util::append_saved(log, std::string(128, 'y'));
  EXPECT_EQ(log.view().size(), 255u);
}

TEST_F(SavedTextTest, WarnsWhenTheHeapRunsLow) {
  // "ok" takes 3 of the 106 bytes and stays quiet; "tight" takes 6 more, leaving 97, and warns but
  // is still saved.
  util::set_heap_size(106);
  util::SavedText first, second;
  util::savestr(first, "ok");
  EXPECT_TRUE(warnings.empty());
  util::savestr(second, "tight");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "out of heap, savestr: [tight]");
  EXPECT_EQ(second.view(), "tight");
}

TEST_F(SavedTextTest, HeapOverflowEndsTheProgram) {
  // The statement runs in a child process, so neither the exit nor the 10-byte heap reaches the
  // other tests.
  EXPECT_EXIT(
      {
        util::set_heap_size(10);
        util::SavedText text;
        util::savestr(text, "more than ten");
      },
      ::testing::ExitedWithCode(203), "");
}

}  // namespace
