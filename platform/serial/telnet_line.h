// The telnet protocol on a serial line (",telnet" after a line's setting): commands from the
// caller's client are taken out of the byte stream and answered, and the door's bytes are sent
// with IAC doubled. The door echoes (WILL ECHO), both sides go binary and suppress go-ahead, and
// the window size the client reports is kept. A line that finds out the caller's character set
// also offers the CHARSET option (RFC 2066) and asks a client that takes it for UTF-8 or CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/serial/line_charset.h"

struct telnet_t;
union telnet_event_t;

namespace platform {

// What the client made of the offer to choose the character set.
struct CharsetAnswer {
  bool answered = false;               // it agreed to one, refused, or refused the option
  std::optional<LineCharset> charset;  // the one it agreed to
};

// The caller's window as the client reports it (NAWS).
struct WindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const WindowSize&) const = default;
};

class TelnetLine {
 public:
  explicit TelnetLine(bool negotiate_charset = false);
  ~TelnetLine();
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  // The server's opening offers, to be sent before anything else.
  void start(std::vector<std::uint8_t>& to_caller);
  // Bytes from the caller: data is appended to `data` (CR NUL and CR LF arrive as CR), answers
  // to the caller's commands to `to_caller`.
  void decode(std::span<const std::uint8_t> from_caller, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& to_caller);
  // The door's bytes, escaped for the caller.
  void encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& to_caller);

  std::optional<WindowSize> window_size() const { return window_size_; }
  CharsetAnswer charset_answer() const { return charset_answer_; }
  // The set the line uses from now on: a later request of the client's can have only that one.
  void settle_charset(LineCharset charset) { settled_charset_ = charset; }

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
  void take_data(std::span<const std::uint8_t> bytes);
  void take_charset_subnegotiation(std::string_view message);
  void watch_for_charset_refusal(std::span<const std::uint8_t> from_caller);

  const bool negotiate_charset_;
  telnet_t* telnet_;
  std::vector<std::uint8_t>* data_ = nullptr;
  std::vector<std::uint8_t>* to_caller_ = nullptr;
  bool after_cr_ = false;
  std::optional<WindowSize> window_size_;
  CharsetAnswer charset_answer_;
  std::optional<LineCharset> settled_charset_;
  enum class RefusalScan { data, after_iac, after_refusal } refusal_scan_ = RefusalScan::data;
};

}  // namespace platform
