// Other boards' drop files (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF): each reader takes the input's
// lines, and a caller it accepts becomes the session's caller, on a board without PCBOARD.DAT.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_door.h"
#include "kit/session/drop_file_formats.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"

namespace {

using kit::session::DropFileReading;

// Splits at LF and drops every CR, wherever it stands. The result holds at least one line: empty
// input gives one empty line, and "a", CR, LF, "b", LF gives "a", "b" and an empty last line.
std::vector<std::string> lines_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else if (data[i] != '\r') {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  return lines;
}

void take_the_caller(const DropFileReading& reading, std::size_t line_count) {
  if (!reading.ok()) {
    // A refusal must point into the input: with 3 lines, 0 to 3 pass, while -1 or 4 aborts.
    if (reading.error_line < 0 || static_cast<std::size_t>(reading.error_line) > line_count)
      std::abort();
    return;
  }
  if (reading.caller.full_name.empty()) std::abort();
  fuzz_support::FuzzDoor door;
  kit::session::set_up_drop_file_caller(reading.caller);
  kit::session::read_drop_file_settings(reading.caller, reading.caller.com_port);
  kit::session::set_up_drop_file_user(reading.caller);
  // After the three set-up steps the session must still grant exactly the minutes the drop file
  // gave.
  if (kit::session::time_left() != reading.caller.minutes_left) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> lines = lines_of(data, size);
  // Each reader gets the same lines, so one input may be accepted by one format and refused by
  // another.
  take_the_caller(kit::session::read_door32_sys(lines), lines.size());
  take_the_caller(kit::session::read_door_sys(lines), lines.size());
  take_the_caller(kit::session::read_dorinfo_def(lines, 1), lines.size());
  return 0;
}
