// Binary records of fixed layout, as PCBoard's files and this system's node file hold them. A
// record's layout is a struct naming its size and declaring each field once, as a descriptor of
// its place, width and kind; FixedRecord<Layout> holds the bytes and reads and writes any field
// of that layout through get() and set(), so the layout on disk is exactly the layout in memory.
//
//   struct ExampleFields : util::RecordLayout<ExampleFields> {
//     static constexpr std::size_t size = 30;
//     static constexpr Text name{0, 25};
//     static constexpr Word count{25};
//   };
//   util::FixedRecord<ExampleFields> record;
//   record.set(ExampleFields::name, "John");
//
// A descriptor outside its record does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace util {

enum class FieldKind : std::uint8_t {
  text,          // characters filled out with blanks, no length byte
  counted_text,  // a length byte, then up to width - 1 characters; the bytes after them are
                 // not significant
  character,     // one byte read as a character
  byte,
  word,         // 16 bits, little-endian
  signed_word,  // 16 bits, little-endian, two's complement
  mbf_single,   // 4 bytes, Microsoft Binary Format (util/mbf.h reads them)
  mbf_double,   // 8 bytes, Microsoft Binary Format
};

// The width of the kinds whose width is the kind's own; 0 for texts, whose width is the field's.
constexpr std::size_t kind_width(FieldKind kind) {
  switch (kind) {
    case FieldKind::character:
    case FieldKind::byte:
      return 1;
    case FieldKind::word:
    case FieldKind::signed_word:
      return 2;
    case FieldKind::mbf_single:
      return 4;
    case FieldKind::mbf_double:
      return 8;
    default:
      return 0;
  }
}

template <typename Layout, FieldKind Kind>
struct Field {
  std::size_t offset;
  std::size_t width;

  consteval Field(std::size_t at, std::size_t text_width = kind_width(Kind))
      : offset(at), width(text_width) {
    // A counted text has room for a character besides its length byte; a number or a character
    // is as wide as its kind.
    std::size_t least = Kind == FieldKind::counted_text ? 2 : 1;
    bool fixed_width = kind_width(Kind) != 0;
    if (width < least || (fixed_width && width != kind_width(Kind)) ||
        offset + width > Layout::size)
      throw "the field does not fit its record";
  }
};

// What get() answers and set() takes for each kind of field.
template <FieldKind Kind>
constexpr auto field_value_type() {
  if constexpr (Kind == FieldKind::text || Kind == FieldKind::counted_text)
    return std::type_identity<std::string_view>{};
  else if constexpr (Kind == FieldKind::character)
    return std::type_identity<char>{};
  else if constexpr (Kind == FieldKind::byte)
    return std::type_identity<std::uint8_t>{};
  else if constexpr (Kind == FieldKind::word)
    return std::type_identity<std::uint16_t>{};
  else if constexpr (Kind == FieldKind::signed_word)
    return std::type_identity<std::int16_t>{};
  else
    return std::type_identity<std::span<const std::uint8_t, kind_width(Kind)>>{};
}
template <FieldKind Kind>
using FieldValue = typename decltype(field_value_type<Kind>())::type;

// The base of a layout: names the descriptor types of its fields.
template <typename Layout>
struct RecordLayout {
  using Text = Field<Layout, FieldKind::text>;
  using CountedText = Field<Layout, FieldKind::counted_text>;
  using Char = Field<Layout, FieldKind::character>;
  using Byte = Field<Layout, FieldKind::byte>;
  using Word = Field<Layout, FieldKind::word>;
  using SignedWord = Field<Layout, FieldKind::signed_word>;
  using MbfSingle = Field<Layout, FieldKind::mbf_single>;
  using MbfDouble = Field<Layout, FieldKind::mbf_double>;
};

template <typename Layout>
class FixedRecord {
 public:
  static constexpr std::size_t size = Layout::size;

  std::array<std::uint8_t, size>& bytes() { return bytes_; }
  const std::array<std::uint8_t, size>& bytes() const { return bytes_; }

  void fill(std::uint8_t value) { bytes_.fill(value); }

  // A counted text whose length byte is past its width (a damaged record) reads as the whole
  // width.
  template <FieldKind Kind>
  FieldValue<Kind> get(Field<Layout, Kind> field) const {
    const std::uint8_t* at = bytes_.data() + field.offset;
    if constexpr (Kind == FieldKind::text) {
      return {reinterpret_cast<const char*>(at), field.width};
    } else if constexpr (Kind == FieldKind::counted_text) {
      std::size_t length = at[0] < field.width - 1 ? at[0] : field.width - 1;
      return {reinterpret_cast<const char*>(at + 1), length};
    } else if constexpr (Kind == FieldKind::character) {
      return static_cast<char>(at[0]);
    } else if constexpr (Kind == FieldKind::byte) {
      return at[0];
    } else if constexpr (Kind == FieldKind::word || Kind == FieldKind::signed_word) {
      return static_cast<FieldValue<Kind>>(at[0] | (at[1] << 8));
    } else {
      return FieldValue<Kind>(at, kind_width(Kind));
    }
  }

  // A longer text keeps its first characters; a shorter plain text is filled out with blanks,
  // while a counted text leaves the bytes after its characters as they are.
  template <FieldKind Kind>
  void set(Field<Layout, Kind> field, FieldValue<Kind> value) {
    std::uint8_t* at = bytes_.data() + field.offset;
    if constexpr (Kind == FieldKind::text) {
      for (std::size_t i = 0; i < field.width; ++i)
        at[i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ';
    } else if constexpr (Kind == FieldKind::counted_text) {
      std::size_t length = value.size() < field.width - 1 ? value.size() : field.width - 1;
      at[0] = static_cast<std::uint8_t>(length);
      for (std::size_t i = 0; i < length; ++i) at[1 + i] = static_cast<std::uint8_t>(value[i]);
    } else if constexpr (Kind == FieldKind::character || Kind == FieldKind::byte) {
      at[0] = static_cast<std::uint8_t>(value);
    } else if constexpr (Kind == FieldKind::word || Kind == FieldKind::signed_word) {
      auto word = static_cast<std::uint16_t>(value);
      at[0] = static_cast<std::uint8_t>(word & 0xFF);
      at[1] = static_cast<std::uint8_t>(word >> 8);
    } else {
      for (std::size_t i = 0; i < value.size(); ++i) at[i] = value[i];
    }
  }

 private:
  std::array<std::uint8_t, size> bytes_{};
};

}  // namespace util
