#include "tests/support/bbs_fixture.h"

namespace test_support {

void TempBoard::write_lines(std::string_view name, const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  write(name, text);
}

std::vector<std::string> board_lines(const std::string& dir) {
  std::vector<std::string> lines(180, "");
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
  return lines;
}

kit::session::PcboardSysRecord remote_caller(std::uint16_t user_number) {
  kit::session::PcboardSysRecord image;
  image.fill(' ');
  image.set_display_flag("-1");
  image.set_printer_flag(" 0");
  image.set_page_bell_flag(" 0");
  image.set_caller_alarm_flag("-1");
  image.set_error_corrected(" 0");
  image.set_graphics_mode('Y');
  image.set_port_speed("19200");
  image.set_connect_speed("2400");
  image.set_user_number(user_number);
  image.set_first_name("ALICE");
  image.set_logon_minute(600);
  image.set_minutes_adjust(0);
  image.set_logon_time("10:00");
  image.set_minutes_allowed(60);
  image.set_daily_kbytes(500);
  image.set_conference(0);
  image.set_conference_minutes(0);
  image.set_credit_minutes(0);
  image.set_language("    ");
  image.set_full_name("ALICE SMITH");
  image.set_minutes_left(60);
  image.set_conference_word(0);
  return image;
}

kit::session::UserRecord user(std::string_view name, std::string_view city) {
  kit::session::UserRecord record;
  record.fill(' ');
  record.set_name(name);
  record.set_user_city(city);
  record.set_last_date_on("920301");
  record.set_last_time_on("09:00");
  record.set_expert_mode('N');
  record.set_security_level(10);
  record.set_times_on(3);
  record.set_page_length(23);
  record.set_upload_count(0);
  record.set_download_count(0);
  for (int i = 0; i < 8; ++i) record.daily_bytes()[i] = 0;
  record.set_elapsed_minutes(0);
  record.set_expiry_date("000000");
  record.set_expired_security(0);
  record.set_last_conference(0);
  for (int i = 0; i < 8; ++i) record.download_total()[i] = record.upload_total()[i] = 0;
  record.set_user_byte_393(0);
  record.set_work_file_number(1);
  record.set_kbytes_credit(0);
  record.set_conference_ext(0);
  return record;
}

void write_board(const TempBoard& board, const BoardSetup& setup) {
  std::vector<std::string> lines = board_lines(board.dir());
  for (const auto& [number, value] : setup.pcboard_dat_changes) lines[number - 1] = value;
  board.write_lines("PCBOARD.DAT", lines);

  std::vector<kit::session::UserRecord> users{user("SYSOP", "THE BOARD ROOM")};
  users.insert(users.end(), setup.callers.begin(), setup.callers.end());
  board.write("USERS", record_bytes(users));

  board.write("USERNET.DAT", usernet_file(setup.nodes));
  board.write("VOLPIX.DAT", activity_file(setup.activities));
  board.write_lines("DOOR.CNF",
                    {setup.driver_line, board.path("USERNET.DAT"), board.path("VOLPIX.DAT")});
}

}  // namespace test_support
