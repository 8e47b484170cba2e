/*
 * Converts integers to decimal or hex text and back, and formats clock readings as short date and
 * time texts. The decimal formatters share one template that works in 64 bits, and the 16-bit
 * digit readers narrow the result of the 32-bit one. The parsers answer 0 for input they reject,
 * so a caller cannot tell that from a real zero. Results are returned by value, and nothing is
 * kept between calls.
 */
#include "util/text.h"

#include <cstdlib>
#include <string>

#include "platform/dos_clock.h"

namespace util {
namespace {

constexpr std::int64_t largest = 2147483647;

template <std::size_t N>
BoundedString<N> decimal(std::int64_t n) {
  // Filled from the end backwards, since division yields the lowest digit first; 24 characters
  // hold the 20 digits of a 64-bit magnitude and a sign.
  char digits[24];
  std::size_t at = sizeof digits;
  bool negative = n < 0;
  // Adding 1 before negating keeps the lowest 64-bit value from overflowing; -5 gives 4 + 1 = 5.
  std::uint64_t magnitude = negative ? std::uint64_t(-(n + 1)) + 1 : std::uint64_t(n);
  do {
    digits[--at] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  return BoundedString<N>(std::string_view(digits + at, sizeof digits - at));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = upper_char(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Text number_text(std::int32_t n) {
  return decimal<255>(n);
}
BoundedString<8> int_text(std::int16_t n) {
  return decimal<8>(n);
}
BoundedString<8> long_text(std::int32_t n) {
  return decimal<8>(n);
}
BoundedString<8> word_text(std::uint16_t n) {
  return decimal<8>(n);
}

std::int32_t text_number(std::string_view text) {
  text = text.substr(0, 255);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hex_digit(text[i]);
    // Hex letters fail here in base 10, and so does a trailing blank: "12 " gives 0.
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    // Tested after each digit, so the next multiplication by 10 or 16 stays far inside 64 bits.
    // The sign is applied later, which is why "-2147483648" also gives 0.
    if (value > largest) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t digits_value(std::string_view text) {
  text = text.substr(0, 128);
  std::int64_t value = 0;
  for (char c : text) {
    // Separators and signs are skipped alike: "12-31-99" reads as 123199 and "-5" as 5.
    if (c < '0' || c > '9') continue;
    value = value * 10 + (c - '0');
    if (value > largest) return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::int16_t digits_int(std::string_view text) {
  // Keeps the low 16 bits, so "40000" comes back as -25536.
  return static_cast<std::int16_t>(digits_value(text) & 0xFFFF);
}

std::uint16_t digits_word(std::string_view text) {
  return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

BoundedString<128> insert_commas(std::string_view text) {
  std::string work(BoundedString<128>(text).view());
  std::size_t n = work.size();
  if (n > 0 && work.back() == 'k') --n;
  // Works from the right so that earlier insertions do not shift the positions still to come:
  // "1234567k" becomes "1234,567k", then "1,234,567k".
  while (n > 3) {
    n -= 3;
    work.insert(n, 1, ',');
  }
  return BoundedString<128>(work);
}

BoundedString<8> hex_text(std::int32_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Going through unsigned makes the shifts well defined for negative numbers; -1 gives "FFFF".
  unsigned low = static_cast<std::uint32_t>(n) & 0xFFFF;
  char text[4];
  for (int i = 3; i >= 0; --i, low >>= 4) text[i] = digits[low & 0xF];
  return BoundedString<8>(std::string_view(text, 4));
}

BoundedString<80> fixed_width(std::string_view text, std::int16_t n) {
  if (n <= 0) return {};
  std::size_t width = n > 80 ? 80 : static_cast<std::size_t>(n);
  BoundedString<80> result(text);
  while (result.size() < width) result += ' ';
  result.truncate(width);
  return result;
}

std::uint16_t char_pos(char c, std::string_view text) {
  std::size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<std::uint16_t>(at + 1);
}

bool env_on(std::string_view name) {
  // The owned copy supplies the terminating zero that getenv needs and a string_view does not
  // promise.
  std::string variable(BoundedString<20>(name).view());
  const char* value = std::getenv(variable.c_str());
  if (!value) return false;
  BoundedString<20> setting(value);
  upper_text(setting);
  return setting == "ON";
}

BoundedString<2> two_digits(std::uint16_t n) {
  // Higher digits are dropped: 1999 gives "99", and 7 gives "07".
  char text[2] = {char('0' + n / 10 % 10), char('0' + n % 10)};
  return BoundedString<2>(std::string_view(text, 2));
}

BoundedString<2> day_text() {
  return two_digits(platform::dos_get_date().day);
}
BoundedString<2> month_text() {
  return two_digits(platform::dos_get_date().month);
}
BoundedString<2> year_text() {
  return two_digits(platform::dos_get_date().year);
}

BoundedString<8> date_text() {
  // One reading of the clock, so a run over midnight cannot mix two days.
  platform::DosDate today = platform::dos_get_date();
  BoundedString<8> text(two_digits(today.month));
  text += '-';
  text += two_digits(today.day);
  text += '-';
  text += two_digits(today.year);
  return text;
}

BoundedString<8> today_yymmdd() {
  BoundedString<8> today = year_text();
  today += month_text();
  today += day_text();
  return today;
}

BoundedString<5> time_text() {
  // Hour and minute come from one reading, so 10:59 turning into 11:00 cannot show as 10:00.
  platform::DosTime now = platform::dos_get_time();
  BoundedString<5> text(two_digits(now.hour));
  text += ':';
  text += two_digits(now.minute);
  return text;
}

}  // namespace util
