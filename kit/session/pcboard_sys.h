// PCBOARD.SYS, PCBoard's description of the caller and the call, and the session values derived
// from it. The image lives from start-up to close-down and goes back to PCBoard byte for byte;
// fields the door does not interpret are carried through untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/session/record_fields.h"
#include "util/bounded_string.h"

namespace kit::session {

class PcboardSysRecord : public FixedRecord<144> {
 public:
  // The "-1" / " 0" switches: on when the field starts with "-".
  bool flag(std::size_t offset) const { return byte(offset) == '-'; }
  void set_flag(std::size_t offset, bool on) { set_text(offset, 2, on ? "-1" : " 0"); }

  static constexpr std::size_t display_flag_at = 0;
  static constexpr std::size_t printer_flag_at = 2;
  static constexpr std::size_t page_bell_flag_at = 4;
  static constexpr std::size_t caller_alarm_flag_at = 6;
  static constexpr std::size_t error_corrected_at = 9;

  std::string_view display_flag() const { return text(0, 2); }
  void set_display_flag(std::string_view v) { set_text(0, 2, v); }
  std::string_view printer_flag() const { return text(2, 2); }
  void set_printer_flag(std::string_view v) { set_text(2, 2, v); }
  std::string_view page_bell_flag() const { return text(4, 2); }
  void set_page_bell_flag(std::string_view v) { set_text(4, 2, v); }
  std::string_view caller_alarm_flag() const { return text(6, 2); }
  void set_caller_alarm_flag(std::string_view v) { set_text(6, 2, v); }
  char sysop_next() const { return static_cast<char>(byte(8)); }
  void set_sysop_next(char c) { set_byte(8, static_cast<std::uint8_t>(c)); }
  std::string_view error_corrected() const { return text(9, 2); }
  void set_error_corrected(std::string_view v) { set_text(9, 2, v); }
  char graphics_mode() const { return static_cast<char>(byte(11)); }
  void set_graphics_mode(char c) { set_byte(11, static_cast<std::uint8_t>(c)); }
  std::string_view port_speed() const { return text(13, 5); }
  void set_port_speed(std::string_view v) { set_text(13, 5, v); }
  std::string_view connect_speed() const { return text(18, 5); }
  void set_connect_speed(std::string_view v) { set_text(18, 5, v); }
  std::uint16_t user_number() const { return word(23); }
  void set_user_number(std::uint16_t v) { set_word(23, v); }
  std::string_view user_number_bytes() const { return text(23, 2); }
  std::string_view first_name() const { return text(25, 15); }
  void set_first_name(std::string_view v) { set_text(25, 15, v); }
  std::uint16_t logon_minute() const { return word(52); }
  void set_logon_minute(std::uint16_t v) { set_word(52, v); }
  std::int16_t minutes_adjust() const { return signed_word(54); }
  void set_minutes_adjust(std::int16_t v) { set_signed_word(54, v); }
  std::string_view logon_time() const { return text(56, 5); }
  void set_logon_time(std::string_view v) { set_text(56, 5, v); }
  std::int16_t minutes_allowed() const { return signed_word(61); }
  void set_minutes_allowed(std::int16_t v) { set_signed_word(61, v); }
  std::int16_t daily_kbytes() const { return signed_word(63); }
  void set_daily_kbytes(std::int16_t v) { set_signed_word(63, v); }
  // The daily_kbytes of a caller whose downloads have no daily limit.
  static constexpr std::int16_t unlimited_daily_kbytes = 32767;
  std::uint8_t conference() const { return byte(65); }
  void set_conference(std::uint8_t v) { set_byte(65, v); }
  std::int16_t conference_minutes() const { return signed_word(76); }
  void set_conference_minutes(std::int16_t v) { set_signed_word(76, v); }
  std::int16_t credit_minutes() const { return signed_word(78); }
  void set_credit_minutes(std::int16_t v) { set_signed_word(78, v); }
  std::string_view language() const { return text(80, 4); }
  void set_language(std::string_view v) { set_text(80, 4, v); }
  std::string_view full_name() const { return text(84, 25); }
  void set_full_name(std::string_view v) { set_text(84, 25, v); }
  std::int16_t minutes_left() const { return signed_word(109); }
  void set_minutes_left(std::int16_t v) { set_signed_word(109, v); }
  std::uint16_t conference_word() const { return word(142); }
  void set_conference_word(std::uint16_t v) { set_word(142, v); }
};
static_assert(PcboardSysRecord::size == 144);

// PCBoard may write a longer file; the tail comes back unchanged.
inline constexpr std::size_t pcboard_sys_extension_size = 1000;

struct PcboardSysState {
  PcboardSysRecord image;
  std::array<std::uint8_t, pcboard_sys_extension_size> extension{};
  std::size_t image_length = 0;      // bytes read into the image (144 for a full file)
  std::size_t extension_length = 0;  // bytes read past the image

  // Derived when the file is loaded (or set by local set-up).
  bool local_caller = true;
  util::BoundedString<8> connect_text;
  bool graphics_mode = false;
  util::BoundedString<20> caller_first_name;
  util::BoundedString<4> language_extension;
  util::BoundedString<30> caller_full_name;
  std::uint16_t current_security = 0;
  std::uint16_t current_conference = 0;
};

PcboardSysState& pcboard_sys();

// The state before anything is read: 144 blanks with the display flag on, 19200 and Local.
void clear_pcboard_sys();

// Reads and checks PCBOARD.SYS; a caller who is not logged in ends the program.
void load_pcboard_sys();

// Writes the image back exactly as long as it was read; at an abnormal end the caller's part is
// blanked so PCBoard finds no caller.
void store_pcboard_sys(bool abnormal_end);

}  // namespace kit::session
