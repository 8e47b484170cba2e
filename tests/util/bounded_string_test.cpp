/*
 * Checks that BoundedString cuts text at its capacity and counts a NUL as a character.
 */
#include "util/bounded_string.h"

#include <gtest/gtest.h>

namespace {

using util::BoundedString;

TEST(BoundedString, LongerTextsKeepTheirFirstCharacters) {
  BoundedString<5> text("ABCDEFG");
  EXPECT_EQ(text, "ABCDE");
  text = "XY";
  text.append("1234");
  EXPECT_EQ(text, "XY123");
  EXPECT_TRUE(text.full());
  BoundedString<3> shorter(text);
  EXPECT_EQ(shorter, "XY1");
}

TEST(BoundedString, HoldsAnyByteIncludingNul) {
  // The explicit length carries the view past the NUL.
  BoundedString<4> text(std::string_view("A\0B", 3));
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1], '\0');
  text.truncate(1);
  EXPECT_EQ(text, "A");
}

}  // namespace
