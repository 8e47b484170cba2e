// PCBOARD.SYS, PCBoard's description of the caller and the call, and the session values derived
// from it. The image lives from start-up to close-down and goes back to PCBoard byte for byte;
// fields the door does not interpret are carried through untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "kit/session/drop_file_formats.h"
#include "util/bounded_string.h"
#include "util/fixed_record.h"

namespace kit::session {

struct PcboardSysFields : util::RecordLayout<PcboardSysFields> {
  static constexpr std::size_t size = 144;

  // The switches hold "-1" (on) or " 0" (off); see flag_on().
  static constexpr Text display_flag{0, 2};
  static constexpr Text printer_flag{2, 2};
  static constexpr Text page_bell_flag{4, 2};
  static constexpr Text caller_alarm_flag{6, 2};
  static constexpr Char sysop_next{8};
  static constexpr Text error_corrected{9, 2};
  static constexpr Char graphics_mode{11};
  static constexpr Text port_speed{13, 5};
  static constexpr Text connect_speed{18, 5};
  static constexpr Word user_number{23};
  // The same two bytes as characters: blanks or "-1" when no caller is logged in.
  static constexpr Text user_number_bytes{23, 2};
  static constexpr Text first_name{25, 15};
  static constexpr Word logon_minute{52};
  static constexpr SignedWord minutes_adjust{54};
  static constexpr Text logon_time{56, 5};
  static constexpr SignedWord minutes_allowed{61};
  static constexpr SignedWord daily_kbytes{63};
  static constexpr Byte conference{65};
  static constexpr SignedWord conference_minutes{76};
  static constexpr SignedWord credit_minutes{78};
  static constexpr Text language{80, 4};
  static constexpr Text full_name{84, 25};
  static constexpr SignedWord minutes_left{109};
  static constexpr Word conference_word{142};

  // The daily_kbytes of a caller whose downloads have no daily limit.
  static constexpr std::int16_t unlimited_daily_kbytes = 32767;
};
using PcboardSysRecord = util::FixedRecord<PcboardSysFields>;

// A switch is on when its field starts with "-".
inline bool flag_on(const PcboardSysRecord& image, PcboardSysFields::Text flag) {
  return image.get(flag)[0] == '-';
}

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

// Other modules change it through the calls below.
const PcboardSysState& pcboard_sys();

// One of the caller's switches, as the sysop's keys, chat and a printer that times out turn them.
void set_flag(PcboardSysFields::Text flag, bool on);
// The sysop's flag that PCBoard acts on after this caller: ' ', 'N' (Next) or 'X' (Exit).
void set_sysop_next(char flag);
// ANSI colour for the caller, or plain text ('N' in the image).
void set_graphics_mode(bool on);
// The conference PCBoard puts the caller back in: the user record's last one, at close-down.
void set_conference_word(std::uint16_t conference);
// The minutes left as last worked out, which PCBoard reads back.
void set_minutes_left(std::int16_t minutes);
// The caller's standing as the user record gives it: the security level in force, the
// conference the caller is in, and the name from the image with its trailing blanks gone.
void set_current_security(std::uint16_t security);
void set_current_conference(std::uint16_t conference);
void set_caller_full_name(std::string_view name);
// Minutes added to (or, negative, taken from) the conference's allowance or the caller's credit.
void add_minutes(PcboardSysFields::SignedWord account, std::int16_t minutes);

// Local mode: the sysop is the caller, on no line, with a fresh two hours and no graphics.
void set_up_local_caller();

// Another board's caller, from its drop file: the image as PCBoard would have written it for the
// call, logged on now with the minutes the file gives.
void set_up_drop_file_caller(const DropFileCaller& caller);

// The state before anything is read: 144 blanks with the display flag on, 19200 and Local.
void clear_pcboard_sys();

// Reads and checks PCBOARD.SYS; a caller who is not logged in ends the program.
void load_pcboard_sys();

// Writes the image back exactly as long as it was read; at an abnormal end the caller's part is
// blanked so PCBoard finds no caller. The new file is written beside the old one, and
// before_in_place (the user record's write-back) runs before it takes the old one's place: a
// failure of either ends the program with both files as they were and no new file left.
void store_pcboard_sys(bool abnormal_end, void (*before_in_place)() = nullptr);

}  // namespace kit::session
