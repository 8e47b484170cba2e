#include "util/mbf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Single = std::array<std::uint8_t, 4>;
using Double = std::array<std::uint8_t, 8>;

// Expected values worked out from the format: ±(1 + m / 2^23) × 2^(exponent - 129).
TEST(MbfSingle, ConvertsExactly) {
  struct Case {
    Single bytes;
    double value;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, 1.0},
      {{0x00, 0x00, 0x80, 0x81}, -1.0},
      {{0x00, 0x00, 0x00, 0x80}, 0.5},
      {{0x00, 0x00, 0x20, 0x84}, 10.0},
      {{0x00, 0x00, 0x00, 0x8B}, 1024.0},
      // 3.14159 to 24 bits: m = 0x490FD0.
      {{0xD0, 0x0F, 0x49, 0x82}, 3.141590118408203125},
      // Exponent 0 is zero whatever the mantissa says.
      {{0x12, 0x34, 0xD6, 0x00}, 0.0},
      // The lowest mantissa bit counts.
      {{0x01, 0x00, 0x00, 0x81}, 1.0 + std::ldexp(1.0, -23)},
  };
  for (const Case& c : cases) EXPECT_EQ(util::mbf_single_real(c.bytes), c.value) << c.value;
}

TEST(MbfSingle, WholeNumbers) {
  struct Case {
    Single bytes;
    std::int32_t whole;
    const char* text;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x20, 0x84}, 10, "10"},
      {{0xD0, 0x0F, 0x49, 0x82}, 3, "3"},
      // -3.75 truncates toward zero and rounds away from it.
      {{0x00, 0x00, 0xF0, 0x82}, -3, "-4"},
      // 2.5 rounds up.
      {{0x00, 0x00, 0x20, 0x82}, 2, "3"},
      // 2^30 fits, 2^31 and -2^31 are out of range.
      {{0x00, 0x00, 0x00, 0x9F}, 1073741824, "1073741824"},
      {{0x00, 0x00, 0x00, 0xA0}, 0, "2147483648"},
      {{0x00, 0x00, 0x80, 0xA0}, 0, "-214748364"},  // the text keeps 10 characters
      {{0x00, 0x00, 0x00, 0x00}, 0, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::mbf_single_long(c.bytes), c.whole) << c.text;
    EXPECT_EQ(util::mbf_single_text(c.bytes), c.text);
  }
}

TEST(MbfDouble, KeepsThirtyNineMantissaBits) {
  struct Case {
    Double bytes;
    double value;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1.0},
      {{0, 0, 0, 0, 0, 0, 0x20, 0x84}, 10.0},
      {{0, 0, 0, 0, 0, 0, 0x80, 0x81}, -1.0},
      // Bits in bytes 0 and 1 are lost ...
      {{0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x81}, 1.0},
      // ... the lowest bit of byte 2 is kept.
      {{0xFF, 0xFF, 0x01, 0, 0, 0, 0x00, 0x81}, 1.0 + std::ldexp(1.0, -39)},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81}, 2.0 - std::ldexp(1.0, -39)},
  };
  for (const Case& c : cases) EXPECT_EQ(util::mbf_double_real(c.bytes), c.value) << c.value;
}

TEST(MbfDouble, WholeNumbers) {
  // 123456789 = (1 + m / 2^39) × 2^26, so m = (123456789 - 2^26) × 2^13.
  std::uint64_t m = (123456789ull - (1ull << 26)) << 13;
  Double big{};
  for (int i = 0; i < 5; ++i) big[2 + i] = static_cast<std::uint8_t>(m >> (8 * i));
  big[7] = 129 + 26;
  EXPECT_EQ(util::mbf_double_long(big), 123456789);
  big[6] |= 0x80;
  EXPECT_EQ(util::mbf_double_long(big), -123456789);
  // -2^31 fits, 2^31 does not.
  EXPECT_EQ(util::mbf_double_long(Double{0, 0, 0, 0, 0, 0, 0x80, 0xA0}), -2147483647 - 1);
  EXPECT_EQ(util::mbf_double_long(Double{0, 0, 0, 0, 0, 0, 0x00, 0xA0}), 0);
}

TEST(RealText, RoundsAndAligns) {
  struct Case {
    double value;
    std::uint16_t width, decimals;
    const char* text;
  };
  const Case cases[] = {
      {3.14159, 0, 2, "3.14"},    {0.125, 0, 2, "0.13"},  {9.99, 0, 1, "10.0"},
      {-2.5, 0, 0, "-3"},         {-0.4, 0, 0, "0"},      {12.0, 6, 1, "  12.0"},
      {123456.0, 3, 0, "123456"}, {1024.0, 0, 0, "1024"}, {0.0, 4, 2, "0.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::real_text(c.value, c.width, c.decimals), c.text) << c.value;
}

}  // namespace
