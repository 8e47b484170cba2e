// PCBoard's main configuration file, PCBOARD.DAT: one setting per line, known only by its line
// number. The small line reader here also serves the door's other configuration files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/session/drop_file_formats.h"
#include "util/bounded_string.h"
#include "util/saved_text.h"

namespace kit::session {

// ---- Line reader: one file at a time.

struct ReadbasState {
  util::BoundedString<50> name;
  bool file_opened = false;  // the last readbas_open succeeded
};

const ReadbasState& readbas();

void readbas_open(std::string_view name);
bool readbas_eof();
void readbas_close();

// The next line as it stands, up to 255 characters; past the end of the file a single Ctrl-Z.
util::Text read_raw_line();

// Leading control characters and blanks go, then a "#" comment, then trailing ones.
util::Text clean_text(std::string_view line, std::size_t width);

template <std::size_t N>
void read_setting_line(util::BoundedString<N>& variable) {
  variable = read_raw_line();
}
template <std::size_t N>
void read_clean_line(util::BoundedString<N>& variable) {
  variable = clean_text(read_raw_line(), N);
}
std::int16_t read_number();
bool read_switch();
void read_saved(util::SavedText& variable);
void skip_lines(int count);

// The next comma-separated field, at most `maximum` characters; past the end a single Ctrl-Z.
util::Text read_field_text(std::size_t maximum);
template <std::size_t N>
void read_field(util::BoundedString<N>& field, std::size_t maximum = N) {
  field = read_field_text(maximum < N ? maximum : N);
}
void read_dir_field(util::BoundedString<65>& field);
std::int16_t read_number_field();

// ---- PCBOARD.DAT settings.

struct PcboardDat {
  bool untested_version = false;  // line 1 names a version other than 14
  bool extended_layout = false;   // version 14.5 and later: lines 151 to 180

  util::SavedText sysop_name;                     // line 2
  bool local_graphics = false;                    // 5
  util::SavedText users_file;                     // 29
  util::SavedText caller_log_name;                // 30, with the node number on a multi-node system
  util::SavedText access_list;                    // 33
  util::SavedText usernet_file;                   // 41
  util::SavedText abnormal_end_display;           // 47
  std::uint16_t comm_port = 0;                    // 52: 1-8, 0 for none
  util::SavedText off_hook_command;               // 56
  bool cts_ignored = false;                       // 57
  bool off_hook_after_abnormal_end = false;       // 61
  bool accept_extended_characters = false;        // 71
  bool exit_to_dos_after_caller = false;          // 78
  bool expiry_checked = false;                    // 81
  bool escape_accepted = false;                   // 82
  std::int16_t inactivity_limit = 0;              // 89, minutes
  bool multi_node = false;                        // 90
  util::SavedText node_number;                    // 91
  std::int16_t node_status_wait = 0;              // 93, seconds
  util::SavedText board_name;                     // 94
  util::BoundedString<4> archive_extension;       // 96, with its dot
  std::array<util::SavedText, 10> function_keys;  // 97 to 106
  util::BoundedString<10> colour_numbers;         // 110
  util::BoundedString<4> colour_attribute;        // 111
  util::BoundedString<12> default_colour_code;    // 111 ";" 110
  bool event_active = false;                      // 112
  util::BoundedString<7> event_time;              // 113, HH:MM
  std::int16_t event_cutoff_minutes = 0;          // 114
  bool event_no_reduction = false;                // 116
  std::int16_t printer_number = 0;                // 119

  std::uint16_t chars_per_second = 0;
  std::int16_t highest_conference = 0;  // no conference list is read
};

// Read from the file.
const PcboardDat& pcboard_dat();

// Every setting empty, zero or off.
void clear_pcboard_dat();

// Reads PCBOARD.DAT from the system directory; a file that cannot be opened ends the program.
// The reader neither configures the port nor writes on the screen: start-up does what the
// settings ask (the caller's port, the warning for an untested version, the default colour).
void read_pcboard_dat();
// The settings alone, without what they give (the colour's code, the caller log's name).
void read_pcboard_dat_lines();

// Another board's caller: the settings from a PCBOARD.DAT beside the drop file, or the defaults
// a board without one gets, with the drop file's node and the port that is the caller's line.
void read_drop_file_settings(const DropFileCaller& caller, std::uint16_t port);

}  // namespace kit::session
