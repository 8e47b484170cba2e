/*
 * Checks fixed-layout records from both sides: values go in through set and are read back through
 * get and from the raw bytes. A made-up 20-byte layout puts fields next to each other, so a write
 * that runs over its field's end shows up in the neighbour.
 */
#include "util/fixed_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

// word and signed_word share bytes 10 and 11, so one stored value can be read both ways. counted
// takes bytes 4 to 7, a length byte and 3 characters, with letter right behind it at 8.
struct SampleFields : util::RecordLayout<SampleFields> {
  static constexpr std::size_t size = 20;
  static constexpr Text text{0, 4};
  static constexpr CountedText counted{4, 1 + 3};
  static constexpr Char letter{8};
  static constexpr Byte byte{9};
  static constexpr Word word{10};
  static constexpr SignedWord signed_word{10};
  static constexpr MbfDouble total{12};
};
using SampleRecord = util::FixedRecord<SampleFields>;

std::string text_of(const SampleRecord& record) {
  return {record.bytes().begin(), record.bytes().end()};
}

TEST(FixedRecord, TextsStayInsideTheirFields) {
  SampleRecord record;
  record.fill('#');
  record.set(SampleFields::text, "AB");
  record.set(SampleFields::counted, "XY");
  // Blanks pad text to its 4 bytes, while counted writes just its length and characters: byte 7
  // keeps the '#' filler.
  EXPECT_EQ(text_of(record).substr(0, 9), std::string("AB  \2XY##", 9));
  EXPECT_EQ(record.get(SampleFields::text), "AB  ");
  EXPECT_EQ(record.get(SampleFields::counted), "XY");

  // A longer text keeps its first characters and leaves the next field alone.
  record.set(SampleFields::text, "ABCDEFG");
  record.set(SampleFields::counted, "VWXYZ");
  EXPECT_EQ(text_of(record).substr(0, 9), std::string("ABCD\3VWX#", 9));

  // A damaged length byte reads as the whole field, never past it.
  record.bytes()[4] = 200;
  EXPECT_EQ(record.get(SampleFields::counted), "VWX");
}

TEST(FixedRecord, NumbersLowByteFirst) {
  SampleRecord record;
  record.set(SampleFields::word, 0x1234);
  EXPECT_EQ(record.bytes()[10], 0x34);
  EXPECT_EQ(record.bytes()[11], 0x12);
  // -2 is stored as FE FF, which the unsigned field at the same offset reads as 0xFFFE.
  record.set(SampleFields::signed_word, -2);
  EXPECT_EQ(record.get(SampleFields::word), 0xFFFE);
  EXPECT_EQ(record.get(SampleFields::signed_word), -2);

  record.set(SampleFields::letter, 'Y');
  record.set(SampleFields::byte, 255);
  EXPECT_EQ(record.get(SampleFields::letter), 'Y');
  EXPECT_EQ(record.get(SampleFields::byte), 255);

  constexpr std::array<std::uint8_t, 8> mbf{1, 2, 3, 4, 5, 6, 7, 0x8C};
  record.set(SampleFields::total, mbf);
  EXPECT_EQ(record.bytes()[12], 1);
  EXPECT_EQ(record.bytes()[19], 0x8C);
  auto read = record.get(SampleFields::total);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), mbf.begin()));
}

}  // namespace
