#include "util/mbf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace util {

namespace {

// ±(1 + mantissa / 2^bits) × 2^(exponent - 129); exponent 0 is zero.
Real mbf_value(std::uint64_t mantissa, int bits, bool negative, std::uint8_t exponent) {
  if (exponent == 0) return 0.0;
  Real magnitude = std::ldexp(1.0 + std::ldexp(static_cast<Real>(mantissa), -bits), exponent - 129);
  return negative ? -magnitude : magnitude;
}

// Rounds the decimal digits of text (sign, digits, optional point and digits) half away from
// zero at the given number of decimals.
std::string round_decimal(std::string_view text, std::uint16_t decimals) {
  bool negative = !text.empty() && text[0] == '-';
  std::string digits(text.substr(negative ? 1 : 0));
  std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  fraction.resize(std::max<std::size_t>(fraction.size(), decimals + 1u), '0');
  bool round_up = fraction[decimals] >= '5';
  std::string kept = whole + fraction.substr(0, decimals);
  for (std::size_t i = kept.size(); round_up && i-- > 0;) {
    if (kept[i] == '9') {
      kept[i] = '0';
    } else {
      ++kept[i];
      round_up = false;
    }
  }
  if (round_up) kept.insert(kept.begin(), '1');
  std::size_t whole_length = kept.size() - decimals;
  std::string result = kept.substr(0, whole_length);
  if (decimals > 0) {
    result += '.';
    result.append(kept, whole_length);
  }
  // A value that rounds to zero carries no sign.
  if (negative && result.find_first_not_of("0.") != std::string::npos) result.insert(0, 1, '-');
  return result;
}

}  // namespace

BoundedString<20> real_text(Real value, std::uint16_t width, std::uint16_t decimals) {
  // No more decimals than the text can hold; digits well past the last decimal, so that
  // rounding sees the value and not a rounded print.
  decimals = std::min<std::uint16_t>(decimals, 20);
  constexpr int guard_digits = 40;
  char printed[400];  // the largest double has 309 digits before the point
  std::snprintf(printed, sizeof printed, "%.*f", decimals + guard_digits, value);
  std::string text = round_decimal(printed, decimals);
  if (text.size() < width) text.insert(0, std::min<std::size_t>(width, 255) - text.size(), ' ');
  return BoundedString<20>(text);
}

Real mbf_single_real(std::span<const std::uint8_t, 4> bytes) {
  std::uint64_t mantissa = bytes[0] | bytes[1] << 8 | (bytes[2] & 0x7Fu) << 16;
  return mbf_value(mantissa, 23, (bytes[2] & 0x80) != 0, bytes[3]);
}

std::int32_t mbf_single_long(std::span<const std::uint8_t, 4> bytes) {
  Real value = mbf_single_real(bytes);
  if (value < -2147483646.0 || value > 2147483647.0) return 0;
  return static_cast<std::int32_t>(std::trunc(value));
}

BoundedString<10> mbf_single_text(std::span<const std::uint8_t, 4> bytes) {
  return real_text(mbf_single_real(bytes), 0, 0);
}

Real mbf_double_real(std::span<const std::uint8_t, 8> bytes) {
  // Bytes 0 and 1 do not fit the 39 mantissa bits of a floating value.
  std::uint64_t mantissa =
      static_cast<std::uint64_t>(bytes[2]) | static_cast<std::uint64_t>(bytes[3]) << 8 |
      static_cast<std::uint64_t>(bytes[4]) << 16 | static_cast<std::uint64_t>(bytes[5]) << 24 |
      static_cast<std::uint64_t>(bytes[6] & 0x7Fu) << 32;
  return mbf_value(mantissa, 39, (bytes[6] & 0x80) != 0, bytes[7]);
}

std::int32_t mbf_double_long(std::span<const std::uint8_t, 8> bytes) {
  Real whole = std::trunc(mbf_double_real(bytes));
  if (whole < -2147483648.0 || whole > 2147483647.0) return 0;
  return static_cast<std::int32_t>(whole);
}

}  // namespace util
