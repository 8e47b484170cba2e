/*
 * Builds the contents of the files a door reads from a board and, through write_board, puts one
 * consistent set on disk. Text files begin as vectors in which line n sits at index n - 1; binary
 * records begin as blank-filled images whose fields are then set. write_board takes board_lines,
 * lays the test's changes over them and writes into the TempBoard's directory, so the paths named
 * inside the files lead to the files beside them. Caller images and other boards' drop-file lines
 * are only returned, and the test decides where they go.
 */
#include "tests/support/bbs_fixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace test_support {

void TempBoard::write_lines(std::string_view name, const std::vector<std::string>& lines) const {
  std::string text;
  // Every line gets its own CR LF, the last one too: {"a", "b"} becomes 6 bytes, and an empty
  // string still takes up a line.
  for (const std::string& line : lines) text += line + "\r\n";
  write(name, text);
}

std::vector<std::string> board_lines(const std::string& dir) {
  std::vector<std::string> lines(180, "");
  // Takes line numbers counted from 1, so set(29, ...) fills lines[28]; number must stay within 1
  // to 180.
  auto set = [&lines](int number, std::string value) { lines[number - 1] = std::move(value); };
  set(1, "*** PCBoard Version 14.5 data file ***");
  set(2, "SYSOP");
  set(5, "-1");
  set(29, dir + "/USERS");
  set(30, dir + "/CALLER");
  set(33, dir + "/ACCESS.LST");
  set(41, dir + "/USERNET.DAT");
  set(47, dir + "/ABEND");
  set(52, "NONE");
  set(56, "ATH1");
  for (int line : {57, 61, 71, 78, 81, 82, 90, 112, 116}) set(line, " 0");
  set(89, "5");
  set(91, "1");
  set(93, "10");
  set(94, "The Test Board");
  set(96, ".ZIP");
  set(110, "37;40");
  set(111, "1");
  set(113, "04:00");
  set(114, "5");
  set(119, "0");
  // Lines not set above stay in the list as empty strings, which keeps the others at their numbers
  // once the list is written out.
  return lines;
}

kit::session::PcboardSysRecord remote_caller(std::uint16_t user_number) {
  kit::session::PcboardSysRecord image;
  // The fill comes first because it covers the whole record: fields not set below stay blank, and
  // a later fill would wipe those that were.
  image.fill(' ');
  image.set(PcboardSysFields::display_flag, "-1");
  image.set(PcboardSysFields::printer_flag, " 0");
  image.set(PcboardSysFields::page_bell_flag, " 0");
  image.set(PcboardSysFields::caller_alarm_flag, "-1");
  image.set(PcboardSysFields::error_corrected, " 0");
  image.set(PcboardSysFields::graphics_mode, 'Y');
  image.set(PcboardSysFields::port_speed, "19200");
  image.set(PcboardSysFields::connect_speed, "2400");
  image.set(PcboardSysFields::user_number, user_number);
  image.set(PcboardSysFields::first_name, "ALICE");
  // Must agree with logon_time below: 600 minutes after midnight is 10:00.
  image.set(PcboardSysFields::logon_minute, 600);
  image.set(PcboardSysFields::minutes_adjust, 0);
  image.set(PcboardSysFields::logon_time, "10:00");
  image.set(PcboardSysFields::minutes_allowed, 60);
  image.set(PcboardSysFields::daily_kbytes, 500);
  image.set(PcboardSysFields::conference, 0);
  image.set(PcboardSysFields::conference_minutes, 0);
  image.set(PcboardSysFields::credit_minutes, 0);
  image.set(PcboardSysFields::language, "    ");
  image.set(PcboardSysFields::full_name, "ALICE SMITH");
  image.set(PcboardSysFields::minutes_left, 60);
  image.set(PcboardSysFields::conference_word, 0);
  return image;
}

kit::session::PcboardSysRecord recent_remote_caller(std::uint16_t user_number) {
  kit::session::PcboardSysRecord image = remote_caller(user_number);
  image.set(PcboardSysFields::connect_speed, "19200");
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // One minute back, but never before midnight: 14:05 gives 845 - 1 = 844, or 14:04, while 00:00
  // would give -1 and is held at 0. The result therefore fits the unsigned field.
  const int minute = std::max(local->tm_hour * 60 + local->tm_min - 1, 0);
  char logon[16];
  std::snprintf(logon, sizeof logon, "%02d:%02d", minute / 60, minute % 60);
  // Minute count and clock text come from the same value, so the two forms of the logon time
  // cannot disagree.
  image.set(PcboardSysFields::logon_minute, static_cast<std::uint16_t>(minute));
  image.set(PcboardSysFields::logon_time, logon);
  return image;
}

kit::session::UserRecord user(std::string_view name, std::string_view city) {
  kit::session::UserRecord record;
  record.fill(' ');
  record.set(UserFields::name, name);
  record.set(UserFields::user_city, city);
  record.set(UserFields::last_date_on, "920301");
  record.set(UserFields::last_time_on, "09:00");
  record.set(UserFields::expert_mode, 'N');
  record.set(UserFields::security_level, 10);
  record.set(UserFields::times_on, 3);
  record.set(UserFields::page_length, 23);
  record.set(UserFields::upload_count, 0);
  record.set(UserFields::download_count, 0);
  // The fill left a space (0x20) in each byte, so binary counters need explicit zero bytes; left
  // alone they would hold a large number.
  record.set(UserFields::daily_bytes, std::array<std::uint8_t, 8>{});
  record.set(UserFields::elapsed_minutes, 0);
  record.set(UserFields::expiry_date, "000000");
  record.set(UserFields::expired_security, 0);
  record.set(UserFields::last_conference, 0);
  record.set(UserFields::download_total, std::array<std::uint8_t, 8>{});
  record.set(UserFields::upload_total, std::array<std::uint8_t, 8>{});
  record.set(UserFields::user_byte_393, 0);
  record.set(UserFields::work_file_number, 1);
  record.set(UserFields::kbytes_credit, 0);
  record.set(UserFields::conference_ext, 0);
  return record;
}

void write_board(const TempBoard& board, const BoardSetup& setup) {
  std::vector<std::string> lines = board_lines(board.dir());
  // Changes use file line numbers from 1 to 180 and are applied in order, so if a number appears
  // twice the later value stays.
  for (const auto& [number, value] : setup.pcboard_dat_changes) lines[number - 1] = value;
  board.write_lines("PCBOARD.DAT", lines);

  // The sysop is put in front, which moves the callers up by one: callers[0] becomes user record
  // 2, the number to give remote_caller for that user.
  std::vector<kit::session::UserRecord> users{user("SYSOP", "THE BOARD ROOM")};
  users.insert(users.end(), setup.callers.begin(), setup.callers.end());
  board.write("USERS", record_bytes(users));

  board.write("USERNET.DAT", usernet_file(setup.nodes));
  board.write("VOLPIX.DAT", activity_file(setup.activities));
  // Three lines in a fixed order: the driver, then full paths to the two node files written just
  // above.
  board.write_lines("DOOR.CNF",
                    {setup.driver_line, board.path("USERNET.DAT"), board.path("VOLPIX.DAT")});
}

std::vector<std::string> door32_sys_lines(int comm_type, int handle) {
  return {std::to_string(comm_type),
          std::to_string(handle),
          "38400",
          "Example BBS 1.0",
          "7",
          "Mary Jones",
          "mj",
          "30",
          "42",
          "1",
          "3"};
}

std::vector<std::string> door_sys_lines() {
  std::vector<std::string> lines{"COM2:",
                                 "19200",
                                 "8",
                                 "4",
                                 "19200",
                                 "Y",
                                 "N",
                                 "N",
                                 "Y",
                                 "BOB SMITH",
                                 "Dayton, OH",
                                 "937 555-0101",
                                 "937 555-0102",
                                 "SECRET",
                                 "50",
                                 "12",
                                 "03/14/92",
                                 "3600",
                                 "60",
                                 "GR",
                                 "20",
                                 "Y",
                                 "1,2",
                                 "1",
                                 "12/31/99",
                                 "17",
                                 "Z",
                                 "0",
                                 "0",
                                 "0",
                                 "9999999"};
  // Adds 21 lines to reach 52, all "0" except 35 and 38. The loop counts on exactly 31 literals
  // before it; one more would shift these lines.
  for (int n = 32; n <= 52; ++n) lines.push_back(n == 35 ? "Sue Sysop" : n == 38 ? "Y" : "0");
  return lines;
}

std::vector<std::string> dorinfo_def_lines() {
  return {"The Example Board",
          "SUE",
          "SYSOP",
          "COM0",
          "0 BAUD,N,8,1",
          "0",
          "ANN",
          "LEE",
          "Troy, NY",
          "0",
          "20",
          "15",
          "-1"};
}

}  // namespace test_support
