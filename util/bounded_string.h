// Text with a declared maximum length of 1 to 255 bytes. Assigning or appending past the maximum
// keeps the first characters, which is the rule every text of the system follows. Characters are
// bytes (code page 437); nothing here interprets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace util {

template <std::size_t N>
class BoundedString {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

 public:
  static constexpr std::size_t capacity = N;

  constexpr BoundedString() = default;
  constexpr BoundedString(std::string_view text) { assign(text); }  // NOLINT: texts convert freely
  constexpr BoundedString(const char* text) : BoundedString(std::string_view(text)) {}
  template <std::size_t M>
  constexpr BoundedString(const BoundedString<M>& other) : BoundedString(other.view()) {}

  constexpr BoundedString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  constexpr BoundedString& operator=(const char* text) { return *this = std::string_view(text); }
  template <std::size_t M>
  constexpr BoundedString& operator=(const BoundedString<M>& other) {
    return *this = other.view();
  }

  constexpr void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    for (std::size_t i = 0; i < length_; ++i) data_[i] = text[i];
  }

  // Appends what fits; the rest is lost.
  constexpr BoundedString& append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t take = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < take; ++i) data_[length_ + i] = text[i];
    length_ = static_cast<std::uint8_t>(length_ + take);
    return *this;
  }
  constexpr BoundedString& append(char c) { return append(std::string_view(&c, 1)); }
  constexpr BoundedString& operator+=(std::string_view text) { return append(text); }
  constexpr BoundedString& operator+=(char c) { return append(c); }

  // Shortens the text to its first n characters; a longer n changes nothing.
  constexpr void truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }
  constexpr void clear() { length_ = 0; }

  constexpr std::size_t size() const { return length_; }
  constexpr std::size_t length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr bool full() const { return length_ == N; }

  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char& operator[](std::size_t i) { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[length_ - 1]; }

  constexpr const char* data() const { return data_.data(); }
  constexpr char* data() { return data_.data(); }
  constexpr char* begin() { return data_.data(); }
  constexpr char* end() { return data_.data() + length_; }
  constexpr const char* begin() const { return data_.data(); }
  constexpr const char* end() const { return data_.data() + length_; }

  constexpr std::string_view view() const { return {data_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  // Sets the length directly after writing into data(); n above the maximum is cut to it.
  constexpr void set_length(std::size_t n) { length_ = static_cast<std::uint8_t>(n < N ? n : N); }

  friend constexpr bool operator==(const BoundedString& a, std::string_view b) {
    return a.view() == b;
  }
  template <std::size_t M>
  friend constexpr bool operator==(const BoundedString& a, const BoundedString<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> data_{};
};

// The usual work text.
using Text = BoundedString<255>;

}  // namespace util
