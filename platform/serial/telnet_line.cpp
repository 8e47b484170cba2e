/*
 * Runs the caller's byte stream through libtelnet in both directions. start, decode and encode
 * lend their output vectors to the object for the length of one call; libtelnet calls on_event
 * back before it returns, and on_event appends to whichever vector is set. The pointers are
 * cleared afterwards, so none outlives the caller's vector.
 */
#include "platform/serial/telnet_line.h"

#include <libtelnet.h>

namespace platform {

namespace {

// Second column: the answer when the client asks us to use an option; third: the answer when it
// offers to. The -1 entry ends the table.
const telnet_telopt_t options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

std::span<const std::uint8_t> bytes_of(const char* buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer), size};
}

}  // namespace

// The object's address comes back as `self` in on_event, so the object must not move.
TelnetLine::TelnetLine() : telnet_(telnet_init(options, on_event, 0, this)) {}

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
  to_caller_ = nullptr;
}

void TelnetLine::decode(std::span<const std::uint8_t> from_caller, std::vector<std::uint8_t>& data,
                        std::vector<std::uint8_t>& to_caller) {
  data_ = &data;
  to_caller_ = &to_caller;
  // One block can yield both data and answers, hence both pointers; a command split between blocks
  // is resumed from telnet_'s state.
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
      // Two 16-bit numbers, high byte first: 0 80 0 25 is 80 columns by 25 rows.
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto size = bytes_of(event->sub.buffer, event->sub.size);
        line.window_size_ = WindowSize{size[0] << 8 | size[1], size[2] << 8 | size[3]};
      }
      break;
    default:  // other commands need no answer beyond what the option table gives
      break;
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
