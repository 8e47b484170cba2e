// Numbers to texts and back, trimming, padding, case changes and replacement in texts, and the
// current date and time as texts. Text arguments are cut to the maximum each routine declares;
// case changes touch only the ASCII letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/bounded_string.h"

namespace util {

// Numbers and texts.
Text number_text(std::int32_t n);
BoundedString<8> int_text(std::int16_t n);
BoundedString<8> long_text(std::int32_t n);  // a longer number keeps its first 8 characters
BoundedString<8> word_text(std::uint16_t n);
// The whole text must be a number: blanks, an optional sign, then decimal digits, or "$" and hex
// digits. Anything else, and values outside -2147483647..2147483647, give 0.
std::int32_t text_number(std::string_view text);
// The digits of the text read as one decimal number, everything else dropped; 0 without digits
// or above 2147483647.
std::int32_t digits_value(std::string_view text);
std::int16_t digits_int(std::string_view text);
std::uint16_t digits_word(std::string_view text);
// Thousands separators; a trailing lower-case "k" stays outside the groups.
BoundedString<128> insert_commas(std::string_view text);
// The low 16 bits as four upper-case hex digits.
BoundedString<8> hex_text(std::int32_t n);

inline constexpr char lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}
inline constexpr char upper_char(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}
inline constexpr bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Codes 0 to 31 and 127.
inline constexpr bool is_control(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 127;
}

// Every control character becomes a blank, so that a text from outside cannot end a line, move
// the cursor or start a terminal sequence where it is written.
template <std::size_t N>
void blank_controls(BoundedString<N>& text) {
  for (char& c : text)
    if (is_control(c)) c = ' ';
}

// Removes trailing blanks (code 32 only).
template <std::size_t N>
void trim_spaces(BoundedString<N>& text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  text.truncate(n);
}

// Removes trailing characters of codes 0 to 32.
template <std::size_t N>
void trim_right(BoundedString<N>& text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
  text.truncate(n);
}

// Removes leading characters of codes 0 to 32.
template <std::size_t N>
void trim_left(BoundedString<N>& text) {
  std::size_t skip = 0;
  while (skip < text.size() && static_cast<unsigned char>(text[skip]) <= 32) ++skip;
  if (skip > 0) text = BoundedString<N>(text.view().substr(skip));
}

template <std::size_t N>
void pad_right(BoundedString<N>& text, std::uint8_t width) {
  while (text.size() < width && !text.full()) text += ' ';
}

template <std::size_t N>
void pad_left(BoundedString<N>& text, std::uint8_t width) {
  if (text.size() >= width) return;
  BoundedString<N> padded;
  while (padded.size() + text.size() < width && !padded.full()) padded += ' ';
  padded += text.view();
  text = padded;
}

// Exactly n characters (n above 80 counts as 80): blanks appended, or the first n kept.
BoundedString<80> fixed_width(std::string_view text, std::int16_t n);

template <std::size_t N>
void upper_text(BoundedString<N>& text) {
  for (char& c : text) c = upper_char(c);
}

// Each letter that follows a non-letter (or starts the text) in upper case, every other letter
// in lower case. A text of 255 characters loses its last one.
template <std::size_t N>
void capitalise_words(BoundedString<N>& text) {
  if (text.size() == 255) text.truncate(254);
  char before = ' ';
  for (char& c : text) {
    c = is_letter(before) ? lower_char(c) : upper_char(c);
    before = c;
  }
}

namespace detail {
// Where the pattern first occurs in the text at or after `from`; npos for an empty pattern.
inline std::size_t find_pattern(std::string_view text, std::string_view pattern,
                                std::size_t from = 0) {
  if (pattern.empty()) return std::string_view::npos;
  return text.find(pattern, from);
}
}  // namespace detail

// Replaces occurrence after occurrence of the pattern, each search from the start of the text
// (characters pushed past the maximum are lost). A replacement that holds the pattern would
// otherwise be found again for ever, so then the search goes on after the inserted text.
template <std::size_t N>
void replace_all(std::string_view pattern, std::string_view replacement, BoundedString<N>& text) {
  BoundedString<255> cut_pattern(pattern), cut_replacement(replacement);
  pattern = cut_pattern.view();
  replacement = cut_replacement.view();
  if (pattern == replacement) return;
  bool resume_after = detail::find_pattern(replacement, pattern) != std::string_view::npos;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = detail::find_pattern(text.view(), pattern, from);
    if (at == std::string_view::npos) return;
    BoundedString<N> rebuilt(text.view().substr(0, at));
    rebuilt += replacement;
    rebuilt += text.view().substr(at + pattern.size());
    text = rebuilt;
    from = resume_after ? at + replacement.size() : 0;
  }
}

// Up to 10 replacements of the pattern's first occurrence, each pass searching from the start.
template <std::size_t N>
void replace_text(BoundedString<N>& text, std::string_view pattern, std::string_view replacement) {
  BoundedString<128> cut_pattern(pattern), cut_replacement(replacement);
  for (int pass = 0; pass < 10; ++pass) {
    std::size_t at = detail::find_pattern(text.view(), cut_pattern.view());
    if (at == std::string_view::npos) return;
    BoundedString<N> rebuilt(text.view().substr(0, at));
    rebuilt += cut_replacement.view();
    rebuilt += text.view().substr(at + cut_pattern.size());
    text = rebuilt;
  }
}

// Position (from 1) of the first occurrence of c, 0 when there is none.
std::uint16_t char_pos(char c, std::string_view text);
inline constexpr bool any_bits(std::uint8_t a, std::uint8_t b) {
  return (a & b) != 0;
}
// The variable's value (up to 20 characters), upper-cased, is "ON".
bool env_on(std::string_view name);

// Date and time from the DOS clock.
BoundedString<2> two_digits(std::uint16_t n);
BoundedString<2> day_text();
BoundedString<2> month_text();
BoundedString<2> year_text();
BoundedString<8> date_text();     // MM-DD-YY
BoundedString<8> today_yymmdd();  // as USERS keeps its dates
BoundedString<5> time_text();     // HH:MM, 24-hour

}  // namespace util
