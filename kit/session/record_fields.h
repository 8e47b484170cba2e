// Fixed-position fields of PCBoard's binary records: blank-filled character arrays without a
// length byte and little-endian 16-bit numbers. Both exchange records are byte arrays with named
// accessors built on these, so the layout on disk is exactly the layout in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kit::session {

template <std::size_t Size>
class FixedRecord {
 public:
  static constexpr std::size_t size = Size;

  std::array<std::uint8_t, Size>& bytes() { return bytes_; }
  const std::array<std::uint8_t, Size>& bytes() const { return bytes_; }

  void fill(std::uint8_t value) { bytes_.fill(value); }

  std::string_view text(std::size_t offset, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes_.data()) + offset, width};
  }
  // A longer text keeps its first characters; a shorter one is filled out with blanks.
  void set_text(std::size_t offset, std::size_t width, std::string_view value) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_[offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ';
  }

  std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
  void set_byte(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }

  std::uint16_t word(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  void set_word(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  std::int16_t signed_word(std::size_t offset) const {
    return static_cast<std::int16_t>(word(offset));
  }
  void set_signed_word(std::size_t offset, std::int16_t value) {
    set_word(offset, static_cast<std::uint16_t>(value));
  }

 private:
  std::array<std::uint8_t, Size> bytes_{};
};

}  // namespace kit::session
