// What a door that serves its console on a Unix socket (TESCONSOLE=attach) and the sysop's
// attaching terminal say to each other, and where the sockets are.
//
// A frame is one type byte, the payload's length (16 bits, little-endian) and the payload.
//   client to door  hello   version, purpose (attach or ask), columns, rows (16 bits each)
//                   keys    bytes typed on the sysop's terminal, for the console's keyboard
//                   size    columns, rows: the sysop's terminal has a new size
//   door to client  about   attached (1 byte), since (64-bit Unix time), then the node and the
//                           caller's name, each ended by a zero byte
//                   screen  bytes the console wrote to its terminal
//                   refused the reason, as text: this peer may not attach
//                   ended   the reason, as text: the door has ended, or another sysop took over
// A hello that asks is answered by one about frame and the end of the connection; a hello that
// attaches by screen frames until either side closes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::uint8_t attach_protocol_version = 1;

enum class AttachFrame : std::uint8_t {
  hello = 'H',
  keys = 'K',
  size = 'W',
  about = 'A',
  screen = 'S',
  refused = 'R',
  ended = 'E',
};

enum class AttachPurpose : std::uint8_t { attach = 'A', ask = 'Q' };

inline constexpr std::size_t attach_frame_header = 3;
inline constexpr std::size_t attach_max_payload = 0xffff;

struct AttachHello {
  AttachPurpose purpose = AttachPurpose::ask;
  std::uint16_t columns = 80;
  std::uint16_t rows = 25;
};

struct AttachAbout {
  bool attached = false;
  std::time_t since = 0;
  std::string node;
  std::string caller;
};

// The frame's bytes; a longer payload keeps its first attach_max_payload bytes.
std::string attach_frame(AttachFrame type, std::string_view payload);

std::string attach_hello_frame(const AttachHello& hello);
std::string attach_size_frame(std::uint16_t columns, std::uint16_t rows);
std::string attach_about_frame(const AttachAbout& about);

// Payloads read back; nullopt for one that is malformed or of another protocol version.
std::optional<AttachHello> parse_attach_hello(std::string_view payload);
std::optional<AttachHello> parse_attach_size(std::string_view payload);  // columns and rows only
std::optional<AttachAbout> parse_attach_about(std::string_view payload);

// Takes whole frames off the front of what a connection has delivered so far.
class AttachFrameReader {
 public:
  void add(std::string_view bytes) { pending_.append(bytes); }
  // The next whole frame, or false while it has not all arrived.
  bool next(AttachFrame& type, std::string& payload);

 private:
  std::string pending_;
};

// The directories of the console sockets, the door's own first: the directory
// TESCONSOLE=attach:<dir> names; else $XDG_RUNTIME_DIR/korvane when it is set and then
// /tmp/korvane-<uid>, where a door started by a service without XDG_RUNTIME_DIR offers its
// console to the same user's ssh login, which has it.
std::vector<std::string> attach_directories();

// The socket of a node's console in that directory: node<N>.
std::string attach_socket_path(std::string_view directory, unsigned node);

// A directory the sockets of a door running as `owner` may live in: a directory (not a link) of
// that user's that nobody else may write to. The reason it is not, or "" when it is.
std::string attach_directory_problem(std::string_view directory, uid_t owner);

}  // namespace platform
