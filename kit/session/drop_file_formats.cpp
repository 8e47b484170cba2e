#include "kit/session/drop_file_formats.h"

#include <algorithm>
#include <charconv>

namespace kit::session {
namespace {

constexpr std::int32_t most_minutes = 32767;
constexpr std::int32_t most_speed = 115200 * 8;

// One file's lines, read by number (from 1); the first fault found is the one reported.
class Lines {
 public:
  Lines(const std::vector<std::string>& lines, DropFileReading& reading)
      : lines_(lines), reading_(reading) {}

  // The format needs this many lines.
  bool need(std::size_t count, std::string_view format) {
    if (lines_.size() >= count) return true;
    fail(0, "holds " + std::to_string(lines_.size()) + " lines, " + std::string(format) +
                " needs " + std::to_string(count));
    return false;
  }

  bool has(std::size_t number) const { return number <= lines_.size(); }

  // The line without the blanks around it.
  std::string text(std::size_t number) const {
    if (!has(number)) return "";
    std::string_view line = lines_[number - 1];
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    return std::string(line.substr(first, line.find_last_not_of(" \t") - first + 1));
  }

  // A whole number from `low` to `high`; `low` when the line is wrong, with the fault kept.
  std::int32_t number(std::size_t number, std::string_view what, std::int32_t low,
                      std::int32_t high) {
    const std::string digits = text(number);
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, fault] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || fault == std::errc::invalid_argument || stop != end) {
      fail(number, std::string(what) + " is not a number");
      return low;
    }
    if (fault == std::errc::result_out_of_range || value < low || value > high) {
      fail(number, std::string(what) + " is not from " + std::to_string(low) + " to " +
                       std::to_string(high));
      return low;
    }
    return static_cast<std::int32_t>(value);
  }

  // The leading digits of a line such as "19200 BAUD,N,8,1"; 0 without any.
  std::int32_t leading_number(std::size_t number) const {
    const std::string line = text(number);
    std::int64_t value = 0;
    std::from_chars(line.data(), line.data() + line.size(), value);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, most_speed));
  }

  // A port as COM0 to COM8, with or without the colon; COM0 is the board's keyboard.
  std::uint16_t com_port(std::size_t number) {
    std::string port = text(number);
    if (!port.empty() && port.back() == ':') port.pop_back();
    const bool com = port.size() == 4 && (port[0] | 0x20) == 'c' && (port[1] | 0x20) == 'o' &&
                     (port[2] | 0x20) == 'm' && port[3] >= '0' && port[3] <= '8';
    if (!com) {
      fail(number, "the port is not COM0 to COM8");
      return 0;
    }
    return static_cast<std::uint16_t>(port[3] - '0');
  }

  // Y (either case) is yes; anything else is no.
  bool yes(std::size_t number) const {
    const std::string answer = text(number);
    return !answer.empty() && (answer[0] | 0x20) == 'y';
  }

  void fail(std::size_t number, std::string what) {
    if (!reading_.ok()) return;
    reading_.error_line = static_cast<int>(number);
    reading_.error = std::move(what);
  }

 private:
  const std::vector<std::string>& lines_;
  DropFileReading& reading_;
};

std::string first_and_last(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}

void need_name(Lines& lines, const DropFileCaller& caller, std::size_t line) {
  if (caller.full_name.empty()) lines.fail(line, "no caller's name");
}

}  // namespace

std::string_view drop_file_name(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::pcboard_sys:
      return "PCBOARD.SYS";
    case DropFileKind::door32_sys:
      return "DOOR32.SYS";
    case DropFileKind::door_sys:
      return "DOOR.SYS";
    case DropFileKind::dorinfo_def:
      return "DORINFO1.DEF";
  }
  return "";
}

// DOOR32 Revision 1 (the Door32 specification of 23 February 2001): 11 lines, comm type, handle,
// speed, board identifier, user record, real name, alias, security, minutes left, emulation
// (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics) and node.
DropFileReading read_door32_sys(const std::vector<std::string>& lines) {
  DropFileReading reading;
  DropFileCaller& caller = reading.caller;
  Lines file(lines, reading);
  if (!file.need(11, "DOOR32.SYS")) return reading;
  const std::int32_t comm_type = file.number(1, "the comm type", 0, 2);
  caller.line = comm_type == 2   ? CallerLine::telnet
                : comm_type == 1 ? CallerLine::serial
                                 : CallerLine::local;
  if (caller.line != CallerLine::local) caller.handle = file.number(2, "the handle", 0, 65535);
  caller.speed = file.number(3, "the speed", 0, most_speed);
  caller.board_name = file.text(4);
  caller.user_number = static_cast<std::uint16_t>(file.number(5, "the user record", 0, 65535));
  caller.full_name = file.text(6);
  need_name(file, caller, 6);
  caller.security = static_cast<std::uint16_t>(file.number(8, "the security level", 0, 65535));
  caller.minutes_left =
      static_cast<std::int16_t>(file.number(9, "the minutes left", -most_minutes, most_minutes));
  caller.graphics = file.number(10, "the emulation", 0, 255) >= 1 ? 'Y' : 'N';
  caller.node = static_cast<std::uint16_t>(file.number(11, "the node", 0, 65535));
  return reading;
}

// DOOR.SYS as GAP introduced it: 52 lines, of which older boards write the first 31. The lines
// read here: 1 port (COM0: local), 2 speed, 4 node, 6-9 screen, printer, page bell and caller
// alarm (Y/N), 10 name, 11 city, 12 home phone, 13 data phone, 15 security, 19 minutes left,
// 20 graphics (GR, NG, 7E), 21 page length, 22 expert (Y/N), 26 user record, 31 daily K limit;
// in the long form 35 the sysop's name and 38 an error-correcting connection (Y/N).
DropFileReading read_door_sys(const std::vector<std::string>& lines) {
  DropFileReading reading;
  DropFileCaller& caller = reading.caller;
  Lines file(lines, reading);
  if (!file.need(31, "DOOR.SYS")) return reading;
  caller.com_port = file.com_port(1);
  caller.line = caller.com_port == 0 ? CallerLine::local : CallerLine::serial;
  caller.speed = file.number(2, "the speed", 0, most_speed);
  caller.node = static_cast<std::uint16_t>(file.number(4, "the node", 0, 65535));
  caller.screen_display = file.yes(6);
  caller.printer = file.yes(7);
  caller.page_bell = file.yes(8);
  caller.caller_alarm = file.yes(9);
  caller.full_name = file.text(10);
  need_name(file, caller, 10);
  caller.city = file.text(11);
  caller.home_phone = file.text(12);
  caller.data_phone = file.text(13);
  caller.security = static_cast<std::uint16_t>(file.number(15, "the security level", 0, 65535));
  caller.minutes_left =
      static_cast<std::int16_t>(file.number(19, "the minutes left", -most_minutes, most_minutes));
  const std::string graphics = file.text(20);
  caller.graphics = graphics.starts_with("GR") ? 'Y' : graphics.starts_with("7E") ? '7' : 'N';
  caller.page_length = static_cast<std::uint8_t>(file.number(21, "the page length", 0, 255));
  caller.expert = file.yes(22);
  caller.user_number = static_cast<std::uint16_t>(file.number(26, "the user record", 0, 65535));
  // Boards write 9999999 and the like for no limit; the session keeps 32767 for that.
  caller.daily_kbytes = static_cast<std::int16_t>(
      std::min(file.number(31, "the daily K limit", 0, 999999999), std::int32_t{32767}));
  caller.sysop_name = file.text(35);
  caller.error_corrected = file.yes(38);
  return reading;
}

// DORINFOn.DEF as RBBS introduced it: 13 lines, board name, the sysop's first and last names,
// port (COM0 local), "speed BAUD,parity,bits,stop", a reserved line, the caller's first and last
// names, city, graphics (0 none; 1 ANSI, and 2 for some boards), security, minutes left; line 13
// is not read.
DropFileReading read_dorinfo_def(const std::vector<std::string>& lines, std::uint16_t node) {
  DropFileReading reading;
  DropFileCaller& caller = reading.caller;
  Lines file(lines, reading);
  if (!file.need(12, "DORINFO1.DEF")) return reading;
  caller.node = node;
  caller.board_name = file.text(1);
  caller.sysop_name = first_and_last(file.text(2), file.text(3));
  caller.com_port = file.com_port(4);
  caller.line = caller.com_port == 0 ? CallerLine::local : CallerLine::serial;
  caller.speed = file.leading_number(5);
  caller.full_name = first_and_last(file.text(7), file.text(8));
  need_name(file, caller, 7);
  caller.city = file.text(9);
  caller.graphics = file.number(10, "the graphics", 0, 255) >= 1 ? 'Y' : 'N';
  caller.security = static_cast<std::uint16_t>(file.number(11, "the security level", 0, 65535));
  caller.minutes_left =
      static_cast<std::int16_t>(file.number(12, "the minutes left", -most_minutes, most_minutes));
  return reading;
}

}  // namespace kit::session
