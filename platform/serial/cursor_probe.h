// Finds out whether the caller's terminal draws UTF-8, with what every ANSI terminal answers: it
// is asked for the cursor's position (ESC [ 6 n) before and after one two-byte UTF-8 character,
// "é". A UTF-8 terminal draws one character, one column on; a terminal that draws each byte as a
// character of its own (CP437, Latin-1) draws two. The reports ("ESC [ row ; column R") are
// taken out of what the caller sends; keys typed meanwhile are kept.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/serial/line_charset.h"

namespace platform {

class CursorProbe {
 public:
  // What the door sends to ask.
  static std::string_view query();

  // Takes the caller's bytes: the reports are taken out, everything else goes to `keys`.
  void take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys);
  // The end of the probe: a report begun but never finished was keys after all.
  void finish(std::vector<std::uint8_t>& keys);

  bool answered() const { return reports_ == 2; }
  // UTF-8 when the two reports are one column apart on one row; CP437 otherwise, and when the
  // terminal did not answer.
  LineCharset charset() const;
  // What takes the probe's character off the screen again: back over the columns it took, blanks
  // and back. A terminal that did not answer is taken to have drawn two.
  std::string erase() const;

 private:
  void take_byte(std::uint8_t byte, std::vector<std::uint8_t>& keys);
  void end_report();

  std::vector<std::uint8_t> held_;  // a report being read
  int rows_[2] = {};
  int columns_[2] = {};
  int reports_ = 0;
};

}  // namespace platform
