// CountedText: the on-disk form of a BoundedString<N>: one length byte, then N character bytes.
// Bytes after the counted characters are not significant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/bounded_string.h"

namespace nodefiles {

// A length byte above N (a damaged record) reads as N characters.
template <std::size_t N>
util::BoundedString<N> read_counted_text(std::span<const std::uint8_t, N + 1> field) {
  std::size_t length = field[0] < N ? field[0] : N;
  return util::BoundedString<N>(
      std::string_view(reinterpret_cast<const char*>(field.data() + 1), length));
}

// Writes the length and the characters; the bytes after them are left as they are.
template <std::size_t N>
void write_counted_text(std::span<std::uint8_t, N + 1> field, std::string_view text) {
  util::BoundedString<N> cut(text);
  field[0] = static_cast<std::uint8_t>(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) field[1 + i] = static_cast<std::uint8_t>(cut[i]);
}

}  // namespace nodefiles
