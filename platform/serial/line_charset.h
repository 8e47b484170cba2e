// The character set of the caller's terminal on a serial line (",utf8", ",cp437" or ",detect"
// after a line's setting). Inside the system every text is CP437 bytes; a line whose caller's
// terminal speaks UTF-8 sends each character 20h-FFh as the UTF-8 of the glyph the console draws
// for it, and takes what the caller types back to the CP437 byte, one key for one character.
// Controls (00h-1Fh, 7Fh) stay controls both ways: bell, backspace, CR, LF, Esc and the ANSI
// sequences pass unchanged; only the console draws glyphs for them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

enum class LineCharset { cp437, utf8 };

std::string_view line_charset_name(LineCharset charset);

// Appends the door's CP437 bytes to `out` as UTF-8: one table lookup per byte.
void encode_utf8(std::span<const std::uint8_t> cp437, std::vector<std::uint8_t>& out);

// What the caller types as UTF-8, as CP437 bytes. A character may come split between reads: its
// first bytes wait for the rest. A character CP437 has no form for arrives as nothing; bytes that
// are not UTF-8 at all (a terminal sending CP437 after all) arrive as they are.
class Utf8Decoder {
 public:
  void decode(std::span<const std::uint8_t> utf8, std::vector<std::uint8_t>& cp437);

 private:
  void finish_character(std::vector<std::uint8_t>& cp437);

  std::uint8_t held_[4] = {};
  int held_length_ = 0;
  int expected_length_ = 0;
};

}  // namespace platform
