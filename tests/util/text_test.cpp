/*
 * Pins down the exact results of the text routines, mostly as tables of inputs and expected texts
 * that run through one loop. The texts are bounded strings, so what is cut off at a maximum length
 * is part of the expected result. The checks are EXPECTs, so one failing case does not hide the
 * ones after it. The environment and date tests change state outside their own variables and undo
 * it at the end.
 */
#include "util/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>

#include "platform/dos_clock.h"

namespace {

using util::BoundedString;
using util::Text;

TEST(NumberTexts, Decimal) {
  EXPECT_EQ(util::number_text(-5), "-5");
  EXPECT_EQ(util::number_text(0), "0");
  // The lowest value has no positive counterpart in 32 bits, so negating it first and then writing
  // the digits would overflow.
  EXPECT_EQ(util::number_text(INT32_MIN), "-2147483648");
  EXPECT_EQ(util::int_text(-32768), "-32768");
  // The result keeps 8 characters, so the ninth digit is lost; -1234567 just fits with its sign.
  EXPECT_EQ(util::long_text(123456789), "12345678");
  EXPECT_EQ(util::long_text(-1234567), "-1234567");
  EXPECT_EQ(util::word_text(65535), "65535");
  EXPECT_EQ(util::hex_text(26), "001A");
  // Only the low 16 bits are written, always as four digits.
  EXPECT_EQ(util::hex_text(0x12345), "2345");
  EXPECT_EQ(util::hex_text(-1), "FFFF");
}

TEST(TextNumber, TheWholeTextMustBeANumber) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  // Leading blanks are skipped, but a tab or a trailing blank spoils the number, and a sign goes
  // before the "$". A bad text gives 0, just as "0" would. The limit is 2147483647 for both signs,
  // so the lowest value number_text can write does not read back.
  const Case cases[] = {
      {"  -12", -12},
      {"+7", 7},
      {"$1f", 31},
      {"$FF", 255},
      {"-$10", -16},
      {"12 ", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"1a", 0},
      {"$1g", 0},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", 0},
      {"-2147483648", 0},
      {"$80000000", 0},
      {"\t5", 0},
      {"00042", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(util::text_number(c.text), c.value) << "'" << c.text << "'";
}

TEST(DigitsValue, KeepsOnlyTheDigits) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"1,234k", 1234},           {"-12", 12}, {"abc", 0},      {"99999999999", 0},
      {"2147483647", 2147483647}, {"", 0},     {"a1b2c3", 123},
  };
  for (const Case& c : cases) EXPECT_EQ(util::digits_value(c.text), c.value) << c.text;
  // 70000 - 65536 = 4464: both narrow forms keep the low 16 bits.
  EXPECT_EQ(util::digits_int("70000"), static_cast<std::int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(util::digits_word("70000"), 70000 - 65536);
  // Only the first 128 characters count.
  EXPECT_EQ(util::digits_value(std::string(128, 'x') + "5"), 0);
}

TEST(InsertCommas, GroupsOfThreeWithTheTrailingK) {
  struct Case {
    std::string_view text, result;
  };
  // Groups are counted from the end by characters, not digits, and only a lower-case "k" is set
  // aside. So "12345K" counts as six characters, and the sign of "-123456" becomes a group of its
  // own.
  const Case cases[] = {
      {"1234567", "1,234,567"}, {"12345k", "12,345k"}, {"999", "999"},
      {"999k", "999k"},         {"1000", "1,000"},     {"", ""},
      {"-123456", "-,123,456"}, {"12345K", "123,45K"},
  };
  for (const Case& c : cases) EXPECT_EQ(util::insert_commas(c.text), c.result) << c.text;
}

TEST(Trimming, EachRoutineItsOwnCharacters) {
  // The length is given because the literal holds a zero byte, where a plain C string would end.
  Text text(std::string_view("  ab \t\0 ", 8));
  Text spaces = text, right = text, left = text;
  util::trim_spaces(spaces);
  EXPECT_EQ(spaces, std::string_view("  ab \t\0", 7));
  util::trim_right(right);
  EXPECT_EQ(right, "  ab");
  util::trim_left(left);
  EXPECT_EQ(left, std::string_view("ab \t\0 ", 6));
  Text blank("   ");
  util::trim_left(blank);
  EXPECT_TRUE(blank.empty());
}

TEST(Padding, ToTheWidthAndNoFurther) {
  BoundedString<6> text("ab");
  util::pad_right(text, 4);
  EXPECT_EQ(text, "ab  ");
  util::pad_left(text, 6);
  EXPECT_EQ(text, "  ab  ");
  util::pad_right(text, 200);  // the text's maximum stops it
  EXPECT_EQ(text.size(), 6u);
  BoundedString<6> long_text("abcdef");
  util::pad_left(long_text, 3);
  EXPECT_EQ(long_text, "abcdef");
}

TEST(FixedWidth, PadsCutsAndCapsAt80) {
  EXPECT_EQ(util::fixed_width("ABC", 5), "ABC  ");
  EXPECT_EQ(util::fixed_width("ABCDEF", 3), "ABC");
  EXPECT_EQ(util::fixed_width("ABC", 100).size(), 80u);
  EXPECT_EQ(util::fixed_width("ABC", 0), "");
  EXPECT_EQ(util::fixed_width("ABC", -4), "");
}

TEST(CaseChanges, AsciiLettersOnly) {
  Text text("abc XYZ \x84\x8e 1z");
  util::upper_text(text);
  EXPECT_EQ(text, "ABC XYZ \x84\x8e 1Z");
  EXPECT_EQ(util::lower_char('Q'), 'q');
  EXPECT_EQ(util::lower_char('\x8e'), '\x8e');
  EXPECT_EQ(util::lower_char('['), '[');
}

TEST(CapitaliseWords, LettersAfterNonLettersGoUp) {
  struct Case {
    std::string_view text, result;
  };
  // The "\x81" literals are split because "b" and "e" are hex digits and would otherwise join the
  // escape.
  const Case cases[] = {
      {"JOHN MAC-donald jones", "John Mac-Donald Jones"},
      {"3RD", "3Rd"},
      {"ST. LOUIS, MO", "St. Louis, Mo"},
      {"o'BRIEN", "O'Brien"},
      {"\x81"
       "ber",
       "\x81"
       "Ber"},  // a CP437 letter is not a letter here
      {"", ""},
  };
  for (const Case& c : cases) {
    Text text(c.text);
    util::capitalise_words(text);
    EXPECT_EQ(text, c.result) << c.text;
  }
  // A text at the full 255 characters comes back with 254: one capital and 253 small letters.
  Text full(std::string(255, 'A'));
  util::capitalise_words(full);
  EXPECT_EQ(full, "A" + std::string(253, 'a'));
}

TEST(Replace, ReplaceTextStopsAfterTenPasses) {
  // Each pass replaces one occurrence and adds one character here, so 3 + 10 = 13.
  Text text("aaa");
  util::replace_text(text, "a", "aa");
  EXPECT_EQ(text, std::string(13, 'a'));
  text = "one two one";
  util::replace_text(text, "one", "1");
  EXPECT_EQ(text, "1 two 1");
  text = "abc";
  util::replace_text(text, "", "x");
  EXPECT_EQ(text, "abc");
}

TEST(Replace, ReplaceAllSearchesFromTheStartEachTime) {
  Text text("abb");
  util::replace_all("ab", "a", text);  // "abb" -> "ab" -> "a"
  EXPECT_EQ(text, "a");
  text = "x@y@z";
  util::replace_all("@", "--", text);
  EXPECT_EQ(text, "x--y--z");
  text = "same";
  util::replace_all("am", "am", text);
  EXPECT_EQ(text, "same");
  // A replacement holding the pattern ends instead of growing the text for ever.
  text = "a-a";
  util::replace_all("a", "ab", text);
  EXPECT_EQ(text, "ab-ab");
  // Four replacements would need 8 characters; the text's maximum keeps the first 6.
  BoundedString<6> small("xxxx");
  util::replace_all("x", "yz", small);
  EXPECT_EQ(small, "yzyzyz");
}

TEST(CharPosAndBits, Positions) {
  EXPECT_EQ(util::char_pos('c', "abcabc"), 3);
  EXPECT_EQ(util::char_pos('z', "abc"), 0);
  EXPECT_TRUE(util::any_bits(0x81, 0x01));
  EXPECT_FALSE(util::any_bits(0x80, 0x7F));
}

TEST(EnvOn, UpperCasedValueIsOn) {
  setenv("TES_TEST_SWITCH", "on", 1);
  EXPECT_TRUE(util::env_on("TES_TEST_SWITCH"));
  // The value is not trimmed: with a trailing blank it no longer counts as on.
  setenv("TES_TEST_SWITCH", "ON ", 1);
  EXPECT_FALSE(util::env_on("TES_TEST_SWITCH"));
  unsetenv("TES_TEST_SWITCH");
  EXPECT_FALSE(util::env_on("TES_TEST_SWITCH"));
}

class DateTexts : public ::testing::Test {
 protected:
  // Runs even after a failed check, so the time set here does not carry over to later tests.
  void TearDown() override { platform::dos_clock_init(); }
};

TEST_F(DateTexts, TwoDigitsEach) {
  EXPECT_EQ(util::two_digits(7), "07");
  EXPECT_EQ(util::two_digits(1992), "92");
  struct Case {
    platform::DosDate date;
    platform::DosTime time;
    std::string_view date_text, time_text;
  };
  // Dates are year, month, day, weekday (0 is Sunday). Seconds are dropped, not rounded:
  // 23:59:59.99 stays "23:59".
  const Case cases[] = {
      {{1992, 3, 15, 0}, {14, 35, 10, 0}, "03-15-92", "14:35"},
      {{2001, 1, 2, 2}, {9, 5, 0, 0}, "01-02-01", "09:05"},
      {{2005, 12, 31, 6}, {23, 59, 59, 99}, "12-31-05", "23:59"},
      {{2026, 6, 1, 1}, {0, 0, 0, 0}, "06-01-26", "00:00"},
  };
  for (const Case& c : cases) {
    platform::dos_clock_set(c.date, c.time);
    EXPECT_EQ(util::date_text(), c.date_text);
    EXPECT_EQ(util::time_text(), c.time_text);
  }
  platform::dos_clock_set({2005, 7, 4, 1}, {});
  EXPECT_EQ(util::year_text(), "05");
  EXPECT_EQ(util::month_text(), "07");
  EXPECT_EQ(util::day_text(), "04");
  EXPECT_EQ(util::today_yymmdd(), "050704");
}

}  // namespace
