// A board in a temporary directory for the door's tests: PCBOARD.DAT from a list of lines,
// PCBOARD.SYS images, USERS records, the node files and the door's configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "tests/support/node_files.h"
#include "tests/support/temp_dir.h"

namespace test_support {

class TempBoard : public TempDir {
 public:
  const std::string& dir() const { return TempDir::path(); }
  std::string path(std::string_view name) const { return file(name); }

  // Lines joined with CR LF, as PCBoard writes them.
  void write_lines(std::string_view name, const std::vector<std::string>& lines) const;
};

// The lines of a sensible PCBOARD.DAT (index 0 is line 1), 180 of them, naming files in dir:
// version 14.5, sysop SYSOP, USERS and caller log in dir, comm port NONE, single node, no event.
std::vector<std::string> board_lines(const std::string& dir);

// A PCBOARD.SYS image for a caller on a modem at 2400 bits, logged in as user user_number.
kit::session::PcboardSysRecord remote_caller(std::uint16_t user_number);

// The same caller at 19200 bits who logged on a minute ago by the host's clock, so that the hour
// allowed does not run out in a door that keeps the host's time, as the programs it runs do.
kit::session::PcboardSysRecord recent_remote_caller(std::uint16_t user_number);

// A USERS record with a name, city and security 10, no expiry.
kit::session::UserRecord user(std::string_view name, std::string_view city);

// A whole board for the door: PCBOARD.DAT (board_lines with the changes), USERS with the sysop
// as record 1 and the callers after it, USERNET.DAT and VOLPIX.DAT with the nodes (VOLPIX.DAT
// may be shorter), and DOOR.CNF whose first line is driver_line.
struct BoardSetup {
  std::vector<std::pair<int, std::string>> pcboard_dat_changes;
  std::vector<kit::session::UserRecord> callers;
  std::vector<UsernetNode> nodes;
  std::vector<ActivityNode> activities;
  std::string driver_line = "BIOS";
};
void write_board(const TempBoard& board, const BoardSetup& setup);

// The bytes of records in a row.
template <typename Record>
std::string record_bytes(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records)
    bytes.append(reinterpret_cast<const char*>(record.bytes().data()), Record::size);
  return bytes;
}

// Other boards' drop files, as lines: DOOR32.SYS for Mary Jones on node 3 with 42 minutes and
// security 30 (comm type 2, handle 5: a telnet socket), the 52-line DOOR.SYS for BOB SMITH on
// COM2 and node 4 with 60 minutes, and DORINFO1.DEF for ANN LEE at the keyboard (COM0) with 15.
std::vector<std::string> door32_sys_lines(int comm_type = 2, int handle = 5);
std::vector<std::string> door_sys_lines();
std::vector<std::string> dorinfo_def_lines();

}  // namespace test_support
