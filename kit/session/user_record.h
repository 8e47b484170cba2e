// The caller's record in PCBoard's USERS file (400 bytes; record r, counted from 1, at
// (r - 1) x 400). Loaded at start-up, written back whole at close-down.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/session/drop_file_formats.h"
#include "util/fixed_record.h"

namespace kit::session {

struct UserFields : util::RecordLayout<UserFields> {
  static constexpr std::size_t size = 400;

  static constexpr Text name{0, 25};
  static constexpr Text user_city{25, 24};
  static constexpr Text user_password{49, 12};
  static constexpr Text data_phone{61, 13};
  static constexpr Text home_phone{74, 13};
  static constexpr Text last_date_on{87, 6};
  static constexpr Text last_time_on{93, 5};
  static constexpr Char expert_mode{98};
  static constexpr Byte security_level{107};
  static constexpr Word times_on{108};
  static constexpr Byte page_length{110};
  static constexpr Word upload_count{111};
  static constexpr Word download_count{113};
  static constexpr MbfDouble daily_bytes{115};
  static constexpr Text comment1{123, 30};
  static constexpr Text comment2{153, 30};
  static constexpr SignedWord elapsed_minutes{183};
  static constexpr Text expiry_date{185, 6};
  static constexpr Byte expired_security{191};
  static constexpr Byte last_conference{192};
  static constexpr MbfDouble download_total{208};
  static constexpr MbfDouble upload_total{216};
  static constexpr Byte user_byte_393{393};
  static constexpr Byte work_file_number{394};
  static constexpr Word kbytes_credit{396};
  static constexpr Word conference_ext{398};
};
using UserRecord = util::FixedRecord<UserFields>;

// Loaded from the USERS file; other modules change it through the calls below.
const UserRecord& user_record();
void clear_user_record();

// Reads record user_number (from 1) of the USERS file named in PCBOARD.DAT and derives the
// caller's security and conference.
void load_user_record(std::uint16_t user_number);

// Another board's caller, from its drop file: what a USERS record would say of them, in memory
// only (the board keeps its own user file, which the door never writes), and their security.
void set_up_drop_file_user(const DropFileCaller& caller);

// The call as the close-down books it: today's date and the log-on time, and the minutes used
// today, less those credited, added to today's total (which a new day starts again from 0).
void book_call(std::uint16_t minutes_today);

// Security level 0, which the caller's next call finds once the record is written back.
void lock_out_user();

// Writes the record back at its place.
void store_user_record();

}  // namespace kit::session
