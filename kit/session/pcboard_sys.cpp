/*
 * Keeps the one PCBOARD.SYS image in memory with the session values derived from it. The image
 * starts from clear_pcboard_sys and is then filled from disk, from another board's drop file or
 * for a local sysop. Some setters change the image, which store_pcboard_sys writes out, and others
 * change only session values, which last no longer than the run. The lengths noted by
 * load_pcboard_sys decide how much goes back, so loading comes before storing.
 */
#include "kit/session/pcboard_sys.h"

#include <algorithm>
#include <string>

#include "kit/display/macros.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "platform/dos_files.h"
#include "util/counters.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::session {
namespace {

PcboardSysState& state() {
  static PcboardSysState sys;
  return sys;
}

constexpr std::uint16_t site_read_pcboard_sys = 9990;
constexpr std::uint16_t site_write_pcboard_sys = 112;

// Bytes 9 to 127 describe the caller; blanked, they tell PCBoard that nobody is logged in.
constexpr std::size_t caller_part_first = 9;
// One past the last byte blanked, so the switches in bytes 0 to 7, sysop_next at 8 and
// conference_word at 142 survive, while minutes_left at 109 does not.
constexpr std::size_t caller_part_end = 128;

// Record fields are filled out with blanks, so a 15-byte first name holding ANN and twelve blanks
// comes back as just ANN.
template <std::size_t N>
util::BoundedString<N> trimmed(std::string_view field) {
  util::BoundedString<N> text(field);
  util::trim_right(text);
  return text;
}

// A failed read counts as no bytes. For the image this leaves the zeros load_pcboard_sys put
// there, which caller_logged_in refuses.
std::size_t read_into(kit::files::FileHandle handle, std::uint8_t* buffer, std::size_t size) {
  std::int32_t got = kit::files::file_read(handle, buffer, static_cast<std::uint16_t>(size));
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

// The name's first byte is compared unsigned because plain char may be signed: an accented letter
// stored as 130 would otherwise count as -126 and look like a control character.
bool caller_logged_in(const PcboardSysRecord& image) {
  std::string_view number = image.get(PcboardSysFields::user_number_bytes);
  return static_cast<std::uint8_t>(image.get(PcboardSysFields::full_name)[0]) > 32 &&
         number != "  " && number != "-1";
}

}  // namespace

const PcboardSysState& pcboard_sys() {
  return state();
}

void set_flag(PcboardSysFields::Text flag, bool on) {
  state().image.set(flag, on ? "-1" : " 0");
}

void set_sysop_next(char flag) {
  state().image.set(PcboardSysFields::sysop_next, flag);
}

// The session value and the image byte change together, so what the door uses and what PCBoard
// reads back stay in step.
void set_graphics_mode(bool on) {
  state().graphics_mode = on;
  state().image.set(PcboardSysFields::graphics_mode, on ? 'Y' : 'N');
}

void set_current_security(std::uint16_t security) {
  state().current_security = security;
}

// Changes the session value only; the conference PCBoard reads back is set apart, through
// set_conference_word.
void set_current_conference(std::uint16_t conference) {
  state().current_conference = conference;
}

void set_caller_full_name(std::string_view name) {
  state().caller_full_name = name;
}

void set_conference_word(std::uint16_t conference) {
  state().image.set(PcboardSysFields::conference_word, conference);
}

void set_minutes_left(std::int16_t minutes) {
  state().image.set(PcboardSysFields::minutes_left, minutes);
}

// The sum is not held at zero: 30 minutes with -45 added stores -15. It is cut to 16 bits, so it
// must stay within -32768 to 32767.
void add_minutes(PcboardSysFields::SignedWord account, std::int16_t minutes) {
  PcboardSysRecord& image = state().image;
  image.set(account, static_cast<std::int16_t>(image.get(account) + minutes));
}

// Leaves local_caller, the speed fields and the image's name fields alone; after clear_pcboard_sys
// these are true, 19200 and Local, and blanks.
void set_up_local_caller() {
  PcboardSysState& sys = state();
  sys.connect_text = "Local";
  sys.caller_full_name = "SYSOP";
  sys.caller_first_name = "SYSOP";
  PcboardSysRecord& image = sys.image;
  image.set(PcboardSysFields::logon_time, util::time_text());
  image.set(PcboardSysFields::caller_alarm_flag, "-1");
  image.set(PcboardSysFields::user_number, 1);
  image.set(PcboardSysFields::credit_minutes, 0);
  image.set(PcboardSysFields::logon_minute, util::minutes_now());
  image.set(PcboardSysFields::minutes_allowed, 120);
  image.set(PcboardSysFields::conference_minutes, 0);
  image.set(PcboardSysFields::minutes_adjust, 0);
  image.set(PcboardSysFields::conference, 0);
  set_graphics_mode(false);
}

void set_up_drop_file_caller(const DropFileCaller& caller) {
  PcboardSysState& sys = state();
  PcboardSysRecord& image = sys.image;
  set_flag(PcboardSysFields::display_flag, caller.screen_display);
  set_flag(PcboardSysFields::printer_flag, caller.printer);
  set_flag(PcboardSysFields::page_bell_flag, caller.page_bell);
  set_flag(PcboardSysFields::caller_alarm_flag, caller.caller_alarm);
  set_flag(PcboardSysFields::error_corrected, caller.error_corrected);
  image.set(PcboardSysFields::graphics_mode, caller.graphics);
  // The speed fields hold five digits; a faster line shows the most they can.
  const std::string speed = std::to_string(std::min(caller.speed, std::int32_t{99999}));
  const bool local = caller.line == CallerLine::local;
  image.set(PcboardSysFields::port_speed, speed);
  // The conditional yields a view in both cases, so speed has to be a named string that outlives
  // the call.
  image.set(PcboardSysFields::connect_speed, local ? std::string_view("Local") : speed);
  image.set(PcboardSysFields::user_number, caller.user_number);
  const std::string_view name = caller.full_name;
  // Without a blank, find gives npos and substr takes the whole name; JOHN Q PUBLIC gives JOHN.
  image.set(PcboardSysFields::first_name, name.substr(0, name.find(' ')));
  image.set(PcboardSysFields::full_name, name);
  image.set(PcboardSysFields::logon_minute, util::minutes_now());
  image.set(PcboardSysFields::logon_time, util::time_text());
  image.set(PcboardSysFields::minutes_adjust, 0);
  image.set(PcboardSysFields::minutes_allowed, caller.minutes_left);
  image.set(PcboardSysFields::daily_kbytes, caller.daily_kbytes);
  image.set(PcboardSysFields::conference, 0);
  image.set(PcboardSysFields::conference_minutes, 0);
  image.set(PcboardSysFields::credit_minutes, 0);
  image.set(PcboardSysFields::minutes_left, caller.minutes_left);

  sys.local_caller = local;
  // Read back from the image, so this must follow the image.set calls above.
  sys.connect_text = trimmed<8>(image.get(PcboardSysFields::connect_speed));
  sys.graphics_mode = caller.graphics == 'Y';
  sys.caller_first_name = trimmed<20>(image.get(PcboardSysFields::first_name));
  sys.caller_full_name = trimmed<30>(name);
}

void clear_pcboard_sys() {
  PcboardSysState& sys = state();
  // Also sets both lengths to 0 and the derived values to their defaults.
  sys = PcboardSysState{};
  // Number fields then hold two blanks, which read as 8224 (0x2020) until set; in the user number
  // they mean no caller.
  sys.image.fill(' ');
  sys.image.set(PcboardSysFields::display_flag, "-1");
  sys.image.set(PcboardSysFields::port_speed, "19200");
  sys.image.set(PcboardSysFields::connect_speed, "Local");
}

void load_pcboard_sys() {
  PcboardSysState& sys = state();
  const DoorEnvironment& environment = door_environment();
  int handle = kit::files::open_or_fail(environment.pcboard_sys_path, 0, site_read_pcboard_sys);
  auto file = static_cast<kit::files::FileHandle>(handle);
  // Zeros mark what a short file does not supply: with 84 bytes or fewer, the first byte of
  // full_name at 84 stays 0 and the caller is refused.
  sys.image.fill(0);
  sys.image_length = read_into(file, sys.image.bytes().data(), PcboardSysRecord::size);
  // Goes on where the image ended: a 200-byte file gives 144 bytes to the image and 56 here.
  sys.extension_length = read_into(file, sys.extension.data(), sys.extension.size());
  kit::files::file_close(file);

  if (!caller_logged_in(sys.image)) {
    char mode = environment.run_mode;
    if (mode == '-' || mode == 'N' || mode == 'R')
      kit::files::file_remove(environment.doorbat_path);
    // Must be set before error_exit, whose text refers to it. Blanks in the field give 8224, and
    // the characters -1 give 12589 (0x312D).
    kit::display::set_param(&kit::display::MacroState::param_6w,
                            sys.image.get(PcboardSysFields::user_number));
    kit::files::error_exit("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
  }

  sys.local_caller = sys.image.get(PcboardSysFields::connect_speed)[0] == 'L';
  sys.connect_text = trimmed<8>(sys.image.get(PcboardSysFields::connect_speed));
  sys.graphics_mode = sys.image.get(PcboardSysFields::graphics_mode) == 'Y';
  sys.caller_first_name = trimmed<20>(sys.image.get(PcboardSysFields::first_name));
  sys.language_extension = trimmed<4>(sys.image.get(PcboardSysFields::language));
}

void store_pcboard_sys(bool abnormal_end, void (*before_in_place)()) {
  PcboardSysState& sys = state();
  // Blanked in the copy written: the user record, stored meanwhile, still finds its caller.
  auto bytes = sys.image.bytes();
  // Blanking the live image instead would turn user_number at byte 23 into 8224, and
  // store_user_record, which reads it there, would write to the wrong record.
  if (abnormal_end)
    std::fill(bytes.begin() + caller_part_first, bytes.begin() + caller_part_end, ' ');
  // The new file is written beside the old one and put in its place whole: a full disk or a
  // kill part way leaves PCBoard the old PCBOARD.SYS, never an empty or a torn one.
  const std::string_view path = door_environment().pcboard_sys_path;
  const util::PathText temporary = util::path_join(door_environment().system_dir, "PCBOARD.$$$");
  // Registered before the file exists, so that a fatal exit during the writes or in
  // before_in_place leaves no temporary behind.
  kit::files::remove_on_fatal_exit(temporary);
  kit::files::FileHandle handle = kit::files::file_create(temporary);
  if (handle == kit::files::no_handle) kit::files::open_failure(site_write_pcboard_sys);
  kit::files::write_or_fail(handle, bytes.data(), static_cast<std::uint16_t>(sys.image_length));
  if (sys.extension_length > 0)
    kit::files::write_or_fail(handle, sys.extension.data(),
                              static_cast<std::uint16_t>(sys.extension_length));
  // The data must reach the disk before the new file takes the old name, or a power loss could
  // leave PCBOARD.SYS naming unwritten contents.
  platform::dos_commit(static_cast<std::uint16_t>(handle));
  kit::files::file_close(handle);
  if (before_in_place) before_in_place();
  kit::files::remove_on_fatal_exit("");
  // If the replacement fails, the temporary is deleted first and the current file name set to
  // PCBOARD.SYS, because open_failure ends the program.
  if (!platform::dos_replace(temporary, path).ok()) {
    kit::files::file_remove(temporary);
    kit::files::set_current_file_name(path);
    kit::files::open_failure(site_write_pcboard_sys);
  }
}

}  // namespace kit::session
