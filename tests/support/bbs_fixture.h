// A board in a temporary directory for the door's tests: PCBOARD.DAT from a list of lines,
// PCBOARD.SYS images, USERS records and plain files, all removed again at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"

namespace test_support {

class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

  // Lines joined with CR LF, as PCBoard writes them.
  void write_lines(std::string_view name, const std::vector<std::string>& lines) const;

 private:
  std::string dir_;
};

// The lines of a sensible PCBOARD.DAT (index 0 is line 1), 180 of them, naming files in dir:
// version 14.5, sysop SYSOP, USERS and caller log in dir, comm port NONE, single node, no event.
std::vector<std::string> board_lines(const std::string& dir);

// A PCBOARD.SYS image for a caller on a modem at 2400 bits, logged in as user user_number.
kit::session::PcboardSysRecord remote_caller(std::uint16_t user_number);

// A USERS record with a name, city and security 10, no expiry.
kit::session::UserRecord user(std::string_view name, std::string_view city);

// The bytes of records in a row.
template <typename Record>
std::string record_bytes(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records)
    bytes.append(reinterpret_cast<const char*>(record.bytes().data()), Record::size);
  return bytes;
}

}  // namespace test_support
