// The sysop's two-row status area at the bottom of the local screen, in four modes: 0 the
// caller, 1 key help, 2 conference areas, 3 caller details.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/bounded_string.h"

namespace kit::sysop {

inline constexpr std::string_view kit_release = "3.4";

struct StatusLineState {
  bool status_line_active = false;
  std::uint8_t status_mode = 0;
  std::int16_t first_ruler_area = 0;
  util::BoundedString<76> area_ruler{
      "      M.........1.........2.........3.........4.........5.........6........."};
  bool sysop_keys_enabled = true;
  char activity_letter = '0';
};

// Read-only: the calls below are how other modules change it.
const StatusLineState& status_line();
void status_line_init();

// Changing the letter redraws the status area in mode 0.
void set_activity_letter(char letter);
// The letter back to '0' for a new session, without drawing.
void clear_activity_letter();

void sysop_poll(int mode);
void status_line_start();
void status_line_remove();

util::BoundedString<8> date_from_yymmdd(std::string_view yymmdd);
// An 8-byte MBF byte count as whole K bytes followed by "k".
util::BoundedString<8> kilobytes_text(std::span<const std::uint8_t, 8> mbf_bytes);

}  // namespace kit::sysop
