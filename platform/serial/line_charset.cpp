#include "platform/serial/line_charset.h"

#include <array>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

// The most bytes one CP437 character becomes in UTF-8.
constexpr std::size_t utf8_bytes_per_character = 3;

struct Encoded {
  std::uint8_t length;
  std::uint8_t bytes[utf8_bytes_per_character];
};

std::array<Encoded, 256> utf8_table() {
  std::array<Encoded, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    Encoded& out = table[static_cast<std::size_t>(byte)];
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(byte));
    if (byte < 0x20 || byte == 0x7F || c < 0x80) {
      out = Encoded{1, {static_cast<std::uint8_t>(byte)}};
    } else if (c < 0x800) {
      out = Encoded{2,
                    {static_cast<std::uint8_t>(0xC0 | (c >> 6)),
                     static_cast<std::uint8_t>(0x80 | (c & 0x3F))}};
    } else {
      out = Encoded{3,
                    {static_cast<std::uint8_t>(0xE0 | (c >> 12)),
                     static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<std::uint8_t>(0x80 | (c & 0x3F))}};
    }
  }
  return table;
}

// How many bytes the sequence a byte starts has: 1 for ASCII, 0 for a byte that starts none (a
// continuation byte, or one that only an overlong or out-of-range sequence could start).
int sequence_length(std::uint8_t byte) {
  if (byte < 0x80) return 1;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

bool continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string_view line_charset_name(LineCharset charset) {
  return charset == LineCharset::utf8 ? "UTF-8" : "CP437";
}

void encode_utf8(std::span<const std::uint8_t> cp437, std::vector<std::uint8_t>& out) {
  static const std::array<Encoded, 256> table = utf8_table();
  const std::size_t start = out.size();
  out.resize(start + cp437.size() * utf8_bytes_per_character);
  std::uint8_t* next = out.data() + start;
  for (const std::uint8_t byte : cp437) {
    const Encoded& encoded = table[byte];
    std::memcpy(next, encoded.bytes, utf8_bytes_per_character);
    next += encoded.length;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
}

void Utf8Decoder::decode(std::span<const std::uint8_t> utf8, std::vector<std::uint8_t>& cp437) {
  for (const std::uint8_t byte : utf8) {
    if (held_length_ > 0) {
      if (continuation(byte)) {
        held_[held_length_++] = byte;
        if (held_length_ == expected_length_) finish_character(cp437);
        continue;
      }
      // A character cut short: its bytes as they came.
      cp437.insert(cp437.end(), held_, held_ + held_length_);
      held_length_ = 0;
    }
    const int length = sequence_length(byte);
    if (length <= 1) {
      cp437.push_back(byte);
      continue;
    }
    held_[0] = byte;
    held_length_ = 1;
    expected_length_ = length;
  }
}

void Utf8Decoder::finish_character(std::vector<std::uint8_t>& cp437) {
  char32_t c = held_[0] & (0x7F >> expected_length_);
  for (int i = 1; i < expected_length_; ++i) c = c << 6 | (held_[i] & 0x3F);
  held_length_ = 0;
  // An overlong form, a surrogate or a code point past Unicode's end is no character.
  const char32_t smallest = expected_length_ == 2 ? 0x80 : expected_length_ == 3 ? 0x800 : 0x10000;
  if (c < smallest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return;
  const int character = cp437_upper_from_unicode(c);
  if (character >= 0) cp437.push_back(static_cast<std::uint8_t>(character));
}

}  // namespace platform
