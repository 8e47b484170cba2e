/*
 * Works out which drop file the session starts from, reads it when it belongs to another board,
 * and passes its caller on to the session records. The functions share one static DropFileState:
 * find_drop_file settles kind, path and node, and load_drop_file then reads that path and replaces
 * the caller. So the search must come first, and name_callers_line must follow the settings, which
 * supply its port. When PCBOARD.SYS is chosen, or nothing is found, the state keeps its default
 * kind and an empty path.
 */
#include "kit/session/drop_files.h"

#include <fcntl.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "platform/dos_path.h"
#include "util/text.h"

namespace kit::session {
namespace {

DropFileState& state() {
  static DropFileState drop;
  return drop;
}

constexpr std::uint16_t site_read_drop_file = 9990;
// Far more than any of the formats holds; what lies past it is no line a reader looks at.
constexpr std::size_t most_bytes_read = 16384;

// The other boards' files, in the order a directory is searched after PCBOARD.SYS.
constexpr std::array other_boards_files{DropFileKind::door32_sys, DropFileKind::door_sys,
                                        DropFileKind::dorinfo_def};

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool is_file(std::string_view name) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::map_dos_path(name).path, error);
}

// An empty directory gives the bare name; a separator put before it would point at the root.
std::string joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
}

// A name the door reads, in any case; DORINFO1.DEF to DORINFO9.DEF (and DORINFO.DEF for node 1)
// carry the node in their name.
bool kind_of(std::string_view file_name, DropFileKind& kind, std::uint16_t& node) {
  util::Text name(file_name);
  util::upper_text(name);
  // Set before any match, so a file whose name carries no node counts as node 1.
  node = 1;
  for (const DropFileKind candidate :
       {DropFileKind::pcboard_sys, DropFileKind::door32_sys, DropFileKind::door_sys}) {
    if (name.view() == drop_file_name(candidate)) {
      kind = candidate;
      return true;
    }
  }
  const std::string_view upper = name.view();
  if (!upper.starts_with("DORINFO") || !upper.ends_with(".DEF")) return false;
  // The fixed parts take 7 + 4 = 11 characters and cannot overlap, so the subtraction never wraps.
  // DORINFO3.DEF leaves "3", DORINFO.DEF leaves nothing and keeps node 1, and DORINFO10.DEF leaves
  // "10" and is refused.
  const std::string_view digit = upper.substr(7, upper.size() - 11);
  if (digit.size() > 1 || (digit.size() == 1 && (digit[0] < '1' || digit[0] > '9'))) return false;
  if (!digit.empty()) node = static_cast<std::uint16_t>(digit[0] - '0');
  kind = DropFileKind::dorinfo_def;
  return true;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file's lines, up to a line feed each, carriage returns dropped.
std::vector<std::string> read_lines(std::string_view path) {
  const auto handle =
      static_cast<kit::files::FileHandle>(kit::files::open_or_fail(path, 0, site_read_drop_file));
  std::string bytes;
  std::array<char, 4096> block;
  // The limit is tested before each block, so a read may run past it by less than one block.
  for (std::int32_t got = 0; bytes.size() < most_bytes_read;) {
    got = kit::files::file_read(handle, block.data(), block.size());
    if (got <= 0) break;
    bytes.append(block.data(), static_cast<std::size_t>(got));
  }
  kit::files::file_close(handle);
  std::vector<std::string> lines;
  std::string line;
  for (const char c : bytes) {
    if (c == '\n') {
      // Empty lines are kept, so a line's place in the vector still matches its number in the
      // file.
      lines.push_back(std::move(line));
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  // A last line without a line feed still counts, while a file ending in one gains no extra empty
  // line.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

DropFileReading read_by_kind(DropFileKind kind, const std::vector<std::string>& lines,
                             std::uint16_t node) {
  switch (kind) {
    case DropFileKind::door32_sys:
      return read_door32_sys(lines);
    case DropFileKind::door_sys:
      return read_door_sys(lines);
    default:
      return read_dorinfo_def(lines, node);
  }
}

// The COM port whose TESCOM<n> is the caller's line: DOOR32.SYS's line is COM1's, the others
// name theirs.
std::uint16_t port_of(DropFileKind kind, const DropFileCaller& caller) {
  // Tested before the kind, so a local caller gets port 0 even from DOOR32.SYS, and
  // name_callers_line then does nothing.
  if (caller.line == CallerLine::local) return 0;
  return kind == DropFileKind::door32_sys ? 1 : caller.com_port;
}

[[noreturn]] void broken_drop_file(int line, std::string_view fault) {
  std::string message(file_name_of(state().path.view()));
  if (line > 0) message += " line " + std::to_string(line);
  message += ": ";
  message += fault;
  kit::files::error_exit(message);
}

}  // namespace

const DropFileState& drop_file() {
  return state();
}

void clear_drop_file() {
  state() = DropFileState{};
}

// Also true before any search and when none was found, because pcboard_sys is the default kind.
bool drop_file_written_back() {
  return state().kind == DropFileKind::pcboard_sys;
}

void find_drop_file() {
  DropFileState& drop = state();
  // Needs at least two parameters, or at() throws; door_init checks the count before it loads the
  // session.
  const std::string_view named = door_environment().parameters.at(1);
  std::error_code error;
  if (std::filesystem::is_directory(platform::map_dos_path(named).path, error)) {
    // Returning with the state untouched is what selects PCBOARD.SYS, even if other boards' files
    // lie beside it.
    if (is_file(joined(named, drop_file_name(DropFileKind::pcboard_sys)))) return;
    for (const DropFileKind kind : other_boards_files) {
      const std::string path = joined(named, drop_file_name(kind));
      if (!is_file(path)) continue;
      drop.kind = kind;
      drop.path = path;
      return;
    }
    return;
  }
  // Neither a directory nor a file: PCBoard's path says what is missing.
  if (!is_file(named)) return;
  DropFileKind kind{};
  std::uint16_t node = 1;
  const std::string_view name = file_name_of(named);
  if (!kind_of(name, kind, node)) {
    std::string message(name);
    message += ": not a drop file (PCBOARD.SYS, DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)";
    kit::files::error_exit(message);
  }
  // What precedes the name, less its trailing separator: /bbs/DOOR.SYS gives /bbs. The size test
  // keeps a lone "/" as the root, and a bare file name becomes "." below.
  std::string_view directory = named.substr(0, named.size() - name.size());
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
    directory.remove_suffix(1);
  set_system_dir(directory.empty() ? std::string_view(".") : directory);
  drop.kind = kind;
  if (kind != DropFileKind::pcboard_sys) drop.path = named;
  // Kept now because load_drop_file hands it to the DORINFO reader: DORINFO3.DEF gives node 3.
  drop.caller.node = node;
}

void load_drop_file() {
  DropFileState& drop = state();
  const DropFileReading reading = read_by_kind(drop.kind, read_lines(drop.path), drop.caller.node);
  // Checked before the caller is stored, so a broken file never replaces the one in the state.
  if (!reading.ok()) broken_drop_file(reading.error_line, reading.error);
  drop.caller = reading.caller;
  // Comes before the settings, whose derived line speed depends on the session's local flag and
  // connect text.
  set_up_drop_file_caller(drop.caller);
  read_drop_file_settings(drop.caller, port_of(drop.kind, drop.caller));
  set_up_drop_file_user(drop.caller);
}

void set_up_local_sysop() {
  // A copy, so the shared state keeps its own caller; the node found from the file name carries
  // over into the settings.
  DropFileCaller sysop = state().caller;
  sysop.full_name = "SYSOP";
  sysop.security = 255;
  read_drop_file_settings(sysop, 0);
  set_up_drop_file_user(sysop);
}

void name_callers_line(std::uint16_t port) {
  if (port == 0) return;
  const std::string setting = "TESCOM" + std::to_string(port);
  const std::string_view line = door_environment().line_setting.view();
  if (!line.empty()) {
    // The final 1 overwrites a TESCOM<n> already set, which is how the option outranks the
    // environment.
    setenv(setting.c_str(), std::string(line).c_str(), 1);
    return;
  }
  const DropFileState& drop = state();
  if (drop.kind != DropFileKind::door32_sys || std::getenv(setting.c_str()) != nullptr) return;
  const int handle = drop.caller.handle;
  // F_GETFD only queries the descriptor's flags, so the test neither reads from the line nor
  // changes it.
  if (fcntl(handle, F_GETFD) < 0)
    broken_drop_file(2, "the handle " + std::to_string(handle) + " is not an open descriptor");
  // Handle 5 on a telnet line with port 1 gives TESCOM1=fd:5,telnet.
  std::string spec = "fd:" + std::to_string(handle);
  if (drop.caller.line == CallerLine::telnet) spec += ",telnet";
  setenv(setting.c_str(), spec.c_str(), 1);
}

}  // namespace kit::session
