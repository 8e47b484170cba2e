#include "platform/serial/telnet_line.h"

#include <libtelnet.h>

#include <algorithm>
#include <string>

namespace platform {

namespace {

// The CHARSET option and its subnegotiation's commands (RFC 2066, sections 1 and 2).
constexpr unsigned char charset_option = 42;
constexpr char charset_request = 1;
constexpr char charset_accepted = 2;
constexpr char charset_rejected = 3;
// The sets asked for, most wanted first, after the separator the list begins with.
constexpr std::string_view charsets_asked = ";UTF-8;IBM437";

// The options the server answers; without finding out the character set it refuses CHARSET, as
// any option it does not know, by starting the table after that entry.
const telnet_telopt_t options_with_charset[] = {
    {charset_option, TELNET_WILL, TELNET_DO},       {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};
const telnet_telopt_t* const options = options_with_charset + 1;

// A character set's name as the registry of names spells it, in any case.
std::optional<LineCharset> known_charset(std::string_view name) {
  std::string upper(name);
  std::ranges::transform(upper, upper.begin(),
                         [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  if (upper == "UTF-8" || upper == "UTF8") return LineCharset::utf8;
  if (upper == "IBM437" || upper == "CP437" || upper == "437" || upper == "CSPC8CODEPAGE437")
    return LineCharset::cp437;
  return std::nullopt;
}

std::span<const std::uint8_t> bytes_of(const char* buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer), size};
}

}  // namespace

TelnetLine::TelnetLine(bool negotiate_charset)
    : negotiate_charset_(negotiate_charset),
      telnet_(telnet_init(negotiate_charset ? options_with_charset : options, on_event, 0, this)) {}

TelnetLine::~TelnetLine() {
  telnet_free(telnet_);
}

void TelnetLine::start(std::vector<std::uint8_t>& to_caller) {
  to_caller_ = &to_caller;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  if (negotiate_charset_) telnet_negotiate(telnet_, TELNET_WILL, charset_option);
  to_caller_ = nullptr;
}

void TelnetLine::decode(std::span<const std::uint8_t> from_caller, std::vector<std::uint8_t>& data,
                        std::vector<std::uint8_t>& to_caller) {
  data_ = &data;
  to_caller_ = &to_caller;
  if (negotiate_charset_ && !charset_answer_.answered) watch_for_charset_refusal(from_caller);
  telnet_recv(telnet_, reinterpret_cast<const char*>(from_caller.data()), from_caller.size());
  data_ = nullptr;
  to_caller_ = nullptr;
}

void TelnetLine::encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& to_caller) {
  to_caller_ = &to_caller;
  telnet_send(telnet_, reinterpret_cast<const char*>(data.data()), data.size());
  to_caller_ = nullptr;
}

void TelnetLine::on_event(telnet_t*, telnet_event_t* event, void* self) {
  auto& line = *static_cast<TelnetLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (line.data_) line.take_data(bytes_of(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_SEND: {
      const auto bytes = bytes_of(event->data.buffer, event->data.size);
      if (line.to_caller_)
        line.to_caller_->insert(line.to_caller_->end(), bytes.begin(), bytes.end());
      break;
    }
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto size = bytes_of(event->sub.buffer, event->sub.size);
        line.window_size_ = WindowSize{size[0] << 8 | size[1], size[2] << 8 | size[3]};
      }
      if (event->sub.telopt == charset_option)
        line.take_charset_subnegotiation(std::string_view(event->sub.buffer, event->sub.size));
      break;
    case TELNET_EV_DO:
      // The client takes the offer: the server asks for the sets it can send.
      if (event->neg.telopt == charset_option && !line.charset_answer_.answered) {
        const std::string request = charset_request + std::string(charsets_asked);
        telnet_subnegotiation(line.telnet_, charset_option, request.data(), request.size());
      }
      break;

    default:  // other commands need no answer beyond what the option table gives
      break;
  }
}

// A client's refusal of the offer (DONT, or WONT from one that mistakes it) gives libtelnet no
// event, so the door looks for it on its way in, with what telnet_recv will make of IAC.
void TelnetLine::watch_for_charset_refusal(std::span<const std::uint8_t> from_caller) {
  for (const std::uint8_t byte : from_caller) {
    if (refusal_scan_ == RefusalScan::after_iac) {
      refusal_scan_ = byte == TELNET_DONT || byte == TELNET_WONT ? RefusalScan::after_refusal
                                                                 : RefusalScan::data;
    } else if (refusal_scan_ == RefusalScan::after_refusal) {
      if (byte == charset_option) charset_answer_.answered = true;
      refusal_scan_ = RefusalScan::data;
    } else if (byte == TELNET_IAC) {
      refusal_scan_ = RefusalScan::after_iac;
    }
  }
}

// The client's ACCEPTED or REJECTED to the server's request, or a REQUEST of its own, which the
// server answers with the first of its sets that it can send; once the line has settled on one,
// with that one alone.
void TelnetLine::take_charset_subnegotiation(std::string_view message) {
  if (message.empty()) return;
  const char command = message.front();
  message.remove_prefix(1);
  if (command == charset_accepted) {
    charset_answer_ = CharsetAnswer{true, known_charset(message)};
  } else if (command == charset_rejected) {
    charset_answer_ = CharsetAnswer{true, std::nullopt};
  } else if (command == charset_request) {
    // An offer of a translation table ("[TTABLE]" and its version) is not taken up.
    for (const std::string_view table : {"[TTABLE]", "[TTABLE ]"}) {
      if (message.starts_with(table) && message.size() > table.size()) {
        message.remove_prefix(table.size() + 1);
        break;
      }
    }
    if (message.empty()) return;
    const char separator = message.front();
    std::string reply(1, charset_rejected);
    std::optional<LineCharset> chosen;
    std::size_t start = 1;
    while (start <= message.size() && !chosen) {
      const std::size_t end = std::min(message.find(separator, start), message.size());
      const std::string_view name = message.substr(start, end - start);
      const std::optional<LineCharset> known = known_charset(name);
      if (known && (!settled_charset_ || *known == *settled_charset_)) {
        chosen = known;
        reply = charset_accepted + std::string(name);
      }
      start = end + 1;
    }
    telnet_subnegotiation(telnet_, charset_option, reply.data(), reply.size());
    charset_answer_ = CharsetAnswer{true, chosen};
  }
}

// A client ends a line with CR NUL or CR LF; the door expects the CR of a terminal's Enter.
void TelnetLine::take_data(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    // after_cr_ outlives the call, so a CR ending one block still swallows the LF opening the
    // next. CR LF LF gives CR LF.
    const bool follows_cr = after_cr_ && (byte == 0 || byte == '\n');
    after_cr_ = byte == '\r';
    if (!follows_cr) data_->push_back(byte);
  }
}

}  // namespace platform
