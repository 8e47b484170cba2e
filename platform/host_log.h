// What the host said about a file the program could not use, told to the sysop beside the
// program's own messages, which stay as they are: the host path that was tried, the reason and a
// hint where one helps. Each line goes to the system log under the program's name and, when the
// program allows it (standard error is not the sysop's screen nor the caller's line), there too. A
// line the same as the one told last is not told again, so a call that is retried is told once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One failed host call on a file.
struct HostFailure {
  std::string name;    // as the program gave it, a DOS or host name; empty for a call by handle
  std::string path;    // the host path tried; empty when the name's drive is not mapped
  int error = 0;       // errno; 0 when the host gave none
  std::string reason;  // the program's own reason when the host gave none
};

// Names the lines in the system log; standard_error_allowed: the program knows standard error is
// neither the caller's line nor a screen it draws.
void host_log_open(std::string_view ident, bool standard_error_allowed);

// "SHOWN: host path PATH: REASON (HINT)", SHOWN being the name the program's own message uses.
std::string host_failure_text(std::string_view shown, const HostFailure& failure);
void host_log_failure(std::string_view shown, const HostFailure& failure);
void host_log_line(std::string_view line);

// A wait for a lock on bytes offset to offset + length - 1 of the descriptor's file that has
// lasted `seconds` already: told with the process that holds it.
void host_log_lock_wait(int fd, std::uint32_t offset, std::uint32_t length, int seconds);

// Every line told since host_log_open, in order, for a fatal error's own record of the run.
const std::vector<std::string>& host_log_told();

// The host path a descriptor was opened under, as the host tells it now.
std::string host_path_of_descriptor(int fd);

}  // namespace platform
