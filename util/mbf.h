// Microsoft Binary Format numbers as PCBoard's files hold them: 4-byte singles and 8-byte doubles,
// mantissa least significant byte first with the sign in the top bit of its last byte, then the
// exponent byte (0 means zero). Floating values keep 39 mantissa bits, so a double loses its two
// lowest mantissa bytes on the way in.
#pragma once

#include <cstdint>
#include <span>

#include "util/bounded_string.h"

namespace util {

using Real = double;

// Fixed-point text rounded to decimals places (none: no point), right-aligned in width columns.
BoundedString<20> real_text(Real value, std::uint16_t width, std::uint16_t decimals);

Real mbf_single_real(std::span<const std::uint8_t, 4> bytes);
// Truncated toward zero; outside -2147483646 .. 2147483647 the answer is 0.
std::int32_t mbf_single_long(std::span<const std::uint8_t, 4> bytes);
// The rounded whole number.
BoundedString<10> mbf_single_text(std::span<const std::uint8_t, 4> bytes);

Real mbf_double_real(std::span<const std::uint8_t, 8> bytes);
// Truncated toward zero; outside the 32-bit range the answer is 0, as for singles.
std::int32_t mbf_double_long(std::span<const std::uint8_t, 8> bytes);

}  // namespace util
