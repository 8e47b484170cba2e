/*
 * Exercises a DOS-style block allocator that counts in paragraphs of 16 bytes, so an arena given
 * in kilobytes holds 64 of them per kilobyte. Each test calls dos_memory_init first, to begin with
 * one free block whatever was allocated before. The expected segments and sizes follow from the
 * one extra paragraph that every block, free or used, spends on its control block.
 */
#include "platform/dos_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

// Asks for 0xFFFF paragraphs, more than even a 640 KB arena's 40960, so the refusal reveals the
// largest free block without allocating anything.
std::uint16_t largest() {
  const DosAllocation probe = dos_allocate(0xFFFF);
  EXPECT_FALSE(probe.ok);
  EXPECT_EQ(probe.error, dos_error::insufficient_memory);
  return probe.largest;
}

TEST(DosMemory, ArenaSizeComesFromTesmem) {
  struct Case {
    const char* setting;
    std::uint16_t largest;
  };
  const Case cases[] = {
      {nullptr, 480 * 64 - 1}, {"64", 64 * 64 - 1}, {"640", 640 * 64 - 1},
      {"641", 480 * 64 - 1},   {"0", 480 * 64 - 1}, {"12k", 480 * 64 - 1},
  };
  for (const Case& c : cases) {
    c.setting ? setenv("TESMEM", c.setting, 1) : unsetenv("TESMEM");
    dos_memory_init();
    EXPECT_EQ(largest(), c.largest) << (c.setting ? c.setting : "unset");
  }
  unsetenv("TESMEM");
}

TEST(DosMemory, BlocksCostAControlBlockAndFreeOnesAreReusedFirstFit) {
  dos_memory_init(64);
  const std::uint16_t all = largest();
  const DosAllocation a = dos_allocate(7);
  const DosAllocation b = dos_allocate(100);
  const DosAllocation c = dos_allocate(10);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_EQ(b.segment, a.segment + 8);
  EXPECT_EQ(c.segment, b.segment + 101);
  EXPECT_EQ(largest(), all - (8 + 101 + 11));
  std::uint8_t* bytes = dos_block_memory(b.segment);
  ASSERT_NE(bytes, nullptr);
  bytes[100 * 16 - 1] = 0xAA;  // the whole block is usable

  EXPECT_EQ(dos_free(b.segment), 0);
  EXPECT_EQ(dos_free(b.segment), dos_error::invalid_block);
  EXPECT_EQ(dos_free(0x1234), dos_error::invalid_block);
  const DosAllocation big = dos_allocate(200);  // does not fit the hole: goes after c
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.segment, c.segment + 11);
  const DosAllocation small = dos_allocate(50);  // fits the hole
  ASSERT_TRUE(small.ok);
  EXPECT_EQ(small.segment, b.segment);
  // Freed neighbours merge: a, the small block and the rest of the hole make one block again.
  EXPECT_EQ(dos_free(small.segment), 0);
  EXPECT_EQ(dos_free(a.segment), 0);
  // Merging gains control blocks as well: a's 7 paragraphs, one control block and the hole's 100
  // make 108.
  const DosAllocation merged = dos_allocate(8 + 101 - 1);
  ASSERT_TRUE(merged.ok);
  EXPECT_EQ(merged.segment, a.segment);
}

TEST(DosMemory, RefusalReportsTheLargestBlock) {
  dos_memory_init(100);
  const DosAllocation first = dos_allocate(4000);
  ASSERT_TRUE(first.ok);
  const DosAllocation refused = dos_allocate(3000);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, dos_error::insufficient_memory);
  // Of 6400 paragraphs, first takes 4001 and the remaining free block keeps one for itself, which
  // leaves 2398.
  EXPECT_EQ(refused.largest, 100 * 64 - 1 - 4001);
  EXPECT_TRUE(dos_allocate(refused.largest).ok);
  EXPECT_EQ(largest(), 0);
}

}  // namespace
}  // namespace platform
