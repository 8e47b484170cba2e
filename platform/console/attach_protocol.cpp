/*
 * Turns the console attach messages into bytes and back, and works out where a node's socket
 * lives. The builders pack a payload and pass it through attach_frame, which puts the type and
 * length in front. On the receiving side AttachFrameReader cuts the byte stream back into frames,
 * and the parse functions then check one payload each. Builder and parser must agree on field
 * order and widths, so a change to one needs the same change in the other. The path functions keep
 * no state and read the environment on each call.
 */
#include "platform/console/attach_protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Low byte first: 300 (0x012C) goes out as 2C 01.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

// The caller checks that at + 1 is inside the text. Each char passes through uint8_t because a
// signed char of 0x80 or more would otherwise spread its sign over the high byte.
std::uint16_t get16(std::string_view in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(in[at]) |
                                    static_cast<std::uint8_t>(in[at + 1]) << 8);
}

}  // namespace

std::string attach_frame(AttachFrame type, std::string_view payload) {
  // Cut before the length is written: 65536 bytes would otherwise be announced as 0 and the reader
  // would lose its place.
  payload = payload.substr(0, attach_max_payload);
  std::string out;
  out.reserve(attach_frame_header + payload.size());
  out += static_cast<char>(type);
  put16(out, static_cast<std::uint16_t>(payload.size()));
  out += payload;
  return out;
}

std::string attach_hello_frame(const AttachHello& hello) {
  std::string payload;
  payload += static_cast<char>(attach_protocol_version);
  payload += static_cast<char>(hello.purpose);
  put16(payload, hello.columns);
  put16(payload, hello.rows);
  return attach_frame(AttachFrame::hello, payload);
}

std::string attach_size_frame(std::uint16_t columns, std::uint16_t rows) {
  std::string payload;
  put16(payload, columns);
  put16(payload, rows);
  return attach_frame(AttachFrame::size, payload);
}

std::string attach_about_frame(const AttachAbout& about) {
  std::string payload;
  payload += static_cast<char>(about.attached ? 1 : 0);
  const auto since = static_cast<std::uint64_t>(about.since);
  for (int shift = 0; shift < 64; shift += 8) payload += static_cast<char>(since >> shift & 0xff);
  payload += about.node;
  payload += '\0';
  payload += about.caller;
  payload += '\0';
  return attach_frame(AttachFrame::about, payload);
}

std::optional<AttachHello> parse_attach_hello(std::string_view payload) {
  if (payload.size() != 6 || static_cast<std::uint8_t>(payload[0]) != attach_protocol_version)
    return std::nullopt;
  const auto purpose = static_cast<AttachPurpose>(payload[1]);
  // The cast accepts any byte, so the value is compared with the known purposes here.
  if (purpose != AttachPurpose::attach && purpose != AttachPurpose::ask) return std::nullopt;
  return AttachHello{purpose, get16(payload, 2), get16(payload, 4)};
}

std::optional<AttachHello> parse_attach_size(std::string_view payload) {
  if (payload.size() != 4) return std::nullopt;
  return AttachHello{AttachPurpose::attach, get16(payload, 0), get16(payload, 2)};
}

std::optional<AttachAbout> parse_attach_about(std::string_view payload) {
  // One attached byte and eight of time come before the texts. Bytes after the second zero are
  // ignored.
  if (payload.size() < 9) return std::nullopt;
  AttachAbout about;
  about.attached = payload[0] != 0;
  std::uint64_t since = 0;
  for (int byte = 0; byte < 8; ++byte)
    since |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(payload[1 + byte])) << 8 * byte;
  about.since = static_cast<std::time_t>(since);
  std::string_view rest = payload.substr(9);
  const std::size_t node_end = rest.find('\0');
  if (node_end == std::string_view::npos) return std::nullopt;
  about.node = rest.substr(0, node_end);
  rest.remove_prefix(node_end + 1);
  const std::size_t caller_end = rest.find('\0');
  if (caller_end == std::string_view::npos) return std::nullopt;
  about.caller = rest.substr(0, caller_end);
  return about;
}

// One add may bring several frames, so callers repeat this until it is false. K, 2, 0, a, b has
// length 2, so all 5 bytes are needed and then removed; with 4, nothing changes.
bool AttachFrameReader::next(AttachFrame& type, std::string& payload) {
  if (pending_.size() < attach_frame_header) return false;
  const std::size_t length = get16(pending_, 1);
  if (pending_.size() < attach_frame_header + length) return false;
  // A type of no known frame comes out as it is: the reader's switch finds it unknown.
  type = static_cast<AttachFrame>(pending_[0]);
  payload.assign(pending_, attach_frame_header, length);
  pending_.erase(0, attach_frame_header + length);
  return true;
}

std::vector<std::string> attach_directories() {
  // An empty directory after the colon falls through to the defaults.
  if (const char* setting = std::getenv("TESCONSOLE");
      setting != nullptr && std::strncmp(setting, "attach:", 7) == 0 && setting[7] != '\0') {
    return {setting + 7};
  }
  std::vector<std::string> directories;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    directories.push_back(std::string(runtime) + "/korvane");
  // Added unconditionally, so the list has a first entry for console_attach_offer to take.
  directories.push_back("/tmp/korvane-" + std::to_string(geteuid()));
  return directories;
}

std::string attach_socket_path(std::string_view directory, unsigned node) {
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  return path + "node" + std::to_string(node);
}

std::string attach_directory_problem(std::string_view directory, uid_t owner) {
  struct stat info {};
  // lstat does not follow a link, so a link to a directory is reported as not a directory.
  if (lstat(std::string(directory).c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (info.st_uid != owner) return "owned by uid " + std::to_string(info.st_uid);
  // Group search permission passes: mode 0710 is accepted, 0770 is not.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by others";
  return "";
}

}  // namespace platform
