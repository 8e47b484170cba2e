// The caller's record in PCBoard's USERS file (400 bytes; record r, counted from 1, at
// (r - 1) x 400). Loaded at start-up, written back whole at close-down.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/session/record_fields.h"

namespace kit::session {

class UserRecord : public FixedRecord<400> {
 public:
  std::string_view name() const { return text(0, 25); }
  void set_name(std::string_view v) { set_text(0, 25, v); }
  std::string_view user_city() const { return text(25, 24); }
  void set_user_city(std::string_view v) { set_text(25, 24, v); }
  std::string_view user_password() const { return text(49, 12); }
  void set_user_password(std::string_view v) { set_text(49, 12, v); }
  std::string_view data_phone() const { return text(61, 13); }
  void set_data_phone(std::string_view v) { set_text(61, 13, v); }
  std::string_view home_phone() const { return text(74, 13); }
  void set_home_phone(std::string_view v) { set_text(74, 13, v); }
  std::string_view last_date_on() const { return text(87, 6); }
  void set_last_date_on(std::string_view v) { set_text(87, 6, v); }
  std::string_view last_time_on() const { return text(93, 5); }
  void set_last_time_on(std::string_view v) { set_text(93, 5, v); }
  char expert_mode() const { return static_cast<char>(byte(98)); }
  void set_expert_mode(char c) { set_byte(98, static_cast<std::uint8_t>(c)); }
  std::uint8_t security_level() const { return byte(107); }
  void set_security_level(std::uint8_t v) { set_byte(107, v); }
  std::uint16_t times_on() const { return word(108); }
  void set_times_on(std::uint16_t v) { set_word(108, v); }
  std::uint8_t page_length() const { return byte(110); }
  void set_page_length(std::uint8_t v) { set_byte(110, v); }
  std::uint16_t upload_count() const { return word(111); }
  void set_upload_count(std::uint16_t v) { set_word(111, v); }
  std::uint16_t download_count() const { return word(113); }
  void set_download_count(std::uint16_t v) { set_word(113, v); }
  // MBF double (8 bytes).
  const std::uint8_t* daily_bytes() const { return bytes().data() + 115; }
  std::uint8_t* daily_bytes() { return bytes().data() + 115; }
  std::string_view comment1() const { return text(123, 30); }
  void set_comment1(std::string_view v) { set_text(123, 30, v); }
  std::string_view comment2() const { return text(153, 30); }
  void set_comment2(std::string_view v) { set_text(153, 30, v); }
  std::int16_t elapsed_minutes() const { return signed_word(183); }
  void set_elapsed_minutes(std::int16_t v) { set_signed_word(183, v); }
  std::string_view expiry_date() const { return text(185, 6); }
  void set_expiry_date(std::string_view v) { set_text(185, 6, v); }
  std::uint8_t expired_security() const { return byte(191); }
  void set_expired_security(std::uint8_t v) { set_byte(191, v); }
  std::uint8_t last_conference() const { return byte(192); }
  void set_last_conference(std::uint8_t v) { set_byte(192, v); }
  // MBF doubles (8 bytes each).
  const std::uint8_t* download_total() const { return bytes().data() + 208; }
  std::uint8_t* download_total() { return bytes().data() + 208; }
  const std::uint8_t* upload_total() const { return bytes().data() + 216; }
  std::uint8_t* upload_total() { return bytes().data() + 216; }
  std::uint8_t user_byte_393() const { return byte(393); }
  void set_user_byte_393(std::uint8_t v) { set_byte(393, v); }
  std::uint8_t work_file_number() const { return byte(394); }
  void set_work_file_number(std::uint8_t v) { set_byte(394, v); }
  std::uint16_t kbytes_credit() const { return word(396); }
  void set_kbytes_credit(std::uint16_t v) { set_word(396, v); }
  std::uint16_t conference_ext() const { return word(398); }
  void set_conference_ext(std::uint16_t v) { set_word(398, v); }
};
static_assert(UserRecord::size == 400);

UserRecord& user_record();

void clear_user_record();

// Reads record user_number (from 1) of the USERS file named in PCBOARD.DAT and derives the
// caller's security and conference.
void load_user_record(std::uint16_t user_number);

// Writes the record back at its place.
void store_user_record();

}  // namespace kit::session
