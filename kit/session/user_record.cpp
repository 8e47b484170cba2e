/*
 * Holds the current caller's USERS record in memory and passes the security, conference and name
 * it yields to the PCBOARD.SYS session values. The record is filled from the USERS file or from a
 * drop file, changed in memory by the close-down calls, and reaches the disk only through
 * store_user_record. PCBOARD.DAT must be read first, since it names the USERS file.
 */
#include "kit/session/user_record.h"

#include <algorithm>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "util/text.h"

namespace kit::session {
namespace {

// The USERS file counts its callers from 1; the record helpers count records from 0.
std::uint16_t record_index(std::uint16_t user_number) {
  // User 1 gives index 0; a user number of 0 would wrap to 65535, so callers must pass at least 1.
  return static_cast<std::uint16_t>(user_number - 1);
}

// Dates in YYMMDD form sort as text, so 240115 comes before 240301. The expiry day itself still
// counts as valid, and a date starting with 0, such as 000000, means no expiry.
bool subscription_expired(const UserRecord& record) {
  std::string_view expiry = record.get(UserFields::expiry_date);
  return pcboard_dat().expiry_checked && expiry[0] != '0' && expiry < util::today_yymmdd().view();
}

UserRecord& state() {
  static UserRecord record;
  return record;
}

}  // namespace

const UserRecord& user_record() {
  return state();
}

void clear_user_record() {
  state().fill(0);
}

void load_user_record(std::uint16_t user_number) {
  UserRecord& record = state();
  kit::files::load_record(pcboard_dat().users_file, record_index(user_number),
                          record.bytes().data(), UserRecord::size);
  set_current_security(subscription_expired(record) ? record.get(UserFields::expired_security)
                                                    : record.get(UserFields::security_level));
  // The byte holds conferences up to 254; 255 says the number is in the 16-bit conference_ext, so
  // 255 with 300 there means conference 300.
  std::int32_t conference = record.get(UserFields::last_conference) == 255
                                ? record.get(UserFields::conference_ext)
                                : record.get(UserFields::last_conference);
  // A conference above the highest falls back to 0; while highest_conference keeps its default of
  // 0, that is every other conference.
  if (conference < 0 || conference > pcboard_dat().highest_conference) conference = 0;
  set_current_conference(static_cast<std::uint16_t>(conference));
  // Local set-up names the sysop itself; its image holds no name to take.
  if (!door_environment().local_mode) {
    util::BoundedString<30> name(pcboard_sys().image.get(PcboardSysFields::full_name));
    util::trim_right(name);
    set_caller_full_name(name);
  }
}

void set_up_drop_file_user(const DropFileCaller& caller) {
  UserRecord& record = state();
  record.fill(0);
  record.set(UserFields::name, caller.full_name);
  record.set(UserFields::user_city, caller.city);
  record.set(UserFields::home_phone, caller.home_phone);
  record.set(UserFields::data_phone, caller.data_phone);
  // No password, nor anything else the board keeps to itself, comes with the file.
  for (const UserFields::Text blank :
       {UserFields::user_password, UserFields::last_date_on, UserFields::last_time_on,
        UserFields::comment1, UserFields::comment2})
    record.set(blank, "");
  record.set(UserFields::expert_mode, caller.expert ? 'Y' : 'N');
  record.set(UserFields::security_level,
             static_cast<std::uint8_t>(std::min<std::uint16_t>(caller.security, 255)));
  record.set(UserFields::page_length, caller.page_length);
  record.set(UserFields::expiry_date, "000000");
  // The session keeps the full level while the record's byte stops at 255: a level of 300 is 300
  // here and 255 there.
  set_current_security(caller.security);
  set_current_conference(0);
}

void book_call(std::uint16_t minutes_today) {
  UserRecord& user = state();
  const PcboardSysRecord& sys = pcboard_sys().image;
  const util::BoundedString<8> today = util::today_yymmdd();
  // The reset must come before the sum: with 40 minutes on record, 25 used and 10 credited, the
  // same day gives 55 and a new day 15. A second call would add the minutes again.
  if (today.view() != user.get(UserFields::last_date_on)) {
    user.set(UserFields::last_date_on, today);
    user.set(UserFields::elapsed_minutes, 0);
  }
  user.set(UserFields::last_time_on, sys.get(PcboardSysFields::logon_time));
  user.set(UserFields::elapsed_minutes,
           static_cast<std::int16_t>(user.get(UserFields::elapsed_minutes) + minutes_today -
                                     sys.get(PcboardSysFields::credit_minutes)));
}

void lock_out_user() {
  state().set(UserFields::security_level, 0);
}

void store_user_record() {
  // The place comes from the live image's user number, not from the number given to
  // load_user_record, so the two must agree.
  kit::files::store_record(pcboard_dat().users_file,
                           record_index(pcboard_sys().image.get(PcboardSysFields::user_number)),
                           user_record().bytes().data(), UserRecord::size);
}

}  // namespace kit::session
