// The drop files other boards hand a door: DOOR32.SYS, DOOR.SYS and DORINFOn.DEF, read from their
// lines into one description of the caller and the call. Each format's lines are looked up in its
// public description (named beside its reader); what a format leaves out keeps the default below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit::session {

enum class DropFileKind { pcboard_sys, door32_sys, door_sys, dorinfo_def };

// The file's name as the formats spell it: PCBOARD.SYS, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF.
std::string_view drop_file_name(DropFileKind kind);

enum class CallerLine {
  local,   // the caller sits at the board's keyboard
  serial,  // a serial line: DOOR32.SYS's inherited descriptor, or COM n of the others
  telnet,  // DOOR32.SYS: an inherited telnet socket
};

struct DropFileCaller {
  CallerLine line = CallerLine::local;
  int handle = -1;             // DOOR32.SYS: the inherited descriptor of a serial or telnet line
  std::uint16_t com_port = 0;  // DOOR.SYS, DORINFO: the COM n whose TESCOM<n> is the line
  std::int32_t speed = 0;      // bits per second
  std::string full_name;       // the name the board knows the caller by
  std::string city;            // DOOR.SYS and DORINFO only
  std::string home_phone;      // DOOR.SYS only
  std::string data_phone;      // DOOR.SYS only
  std::uint16_t security = 0;
  std::int16_t minutes_left = 0;
  char graphics = 'N';  // Y ANSI colour, N plain text, 7 seven-bit plain text
  std::uint16_t node = 1;
  std::uint16_t user_number = 1;
  std::uint8_t page_length = 23;
  bool expert = false;
  bool error_corrected = false;
  bool screen_display = true;  // DOOR.SYS lines 6 to 9; on, off, off, on elsewhere
  bool printer = false;
  bool page_bell = false;
  bool caller_alarm = true;
  std::int16_t daily_kbytes = 32767;  // 32767: no daily limit
  std::string sysop_name;             // DOOR.SYS (52 lines) and DORINFO
  std::string board_name;             // DOOR32.SYS's BBS identifier, DORINFO's board name
};

// What a reader made of the file: the caller, or the line (from 1; 0 for the whole file) and
// what was wrong with it.
struct DropFileReading {
  DropFileCaller caller;
  int error_line = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

// The lines as the file holds them, carriage returns already dropped.
DropFileReading read_door32_sys(const std::vector<std::string>& lines);
DropFileReading read_door_sys(const std::vector<std::string>& lines);
// `node` comes from the file's name: DORINFO2.DEF is node 2's.
DropFileReading read_dorinfo_def(const std::vector<std::string>& lines, std::uint16_t node);

}  // namespace kit::session
