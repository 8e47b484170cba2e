// The host end of a serial card's connector, chosen by TESCOM<n> for COM n:
//   a device path   a tty, raw, at the speed the BBS set; its modem lines are the UART's
//   fd:N            an inherited socket, pipe or pseudo-terminal, as BBSes hand doors the caller
//   stdio           the caller on standard input and output
// each optionally followed by ",telnet" and by what the caller's terminal speaks: ",cp437" (as
// the door's texts are, the default), ",utf8", or ",detect" to find out before the first output.
// Unset, COM n is /dev/ttyS<n-1>. A line without modem lines (fd:N, stdio, a pseudo-terminal) has
// carrier while the other side is open and CTS and DSR always on; dropping DTR hangs it up.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/serial/cursor_probe.h"
#include "platform/serial/line_charset.h"
#include "platform/serial/telnet_line.h"

namespace platform {

class HostLine {
 public:
  // The line that TESCOM<com> names; null with the reason in `error`.
  static std::unique_ptr<HostLine> open(int com, std::string& error);
  // A line the program opened is closed; an inherited one is put back as found and left open,
  // unless DTR hung it up.
  ~HostLine();
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  int input_fd() const { return input_fd_; }
  int output_fd() const { return output_fd_; }
  bool hung_up() const { return hung_up_; }
  // Modem status inputs as the UART's bits 4-7.
  std::uint8_t modem_inputs() const;
  bool has_modem_lines() const { return modem_lines_; }
  // Sleeps until a modem status input changes (TIOCMIWAIT); false when the tty's driver cannot
  // tell or a signal ended the wait.
  bool wait_modem_change() const;
  // The UART's DTR and RTS outputs.
  void set_modem_control(std::uint8_t lines);
  // The divisor the UART's latch holds for the line's speed.
  std::uint16_t divisor() const;

  LineCharset charset() const { return charset_; }
  // What the caller typed while the line found out the character set, as data.
  void take_typed_ahead(std::vector<std::uint8_t>& data);
  // Reads what the host has ready and appends the caller's data to `data`.
  void read_available(std::vector<std::uint8_t>& data);
  std::size_t output_room() const;
  void queue_output(std::span<const std::uint8_t> bytes);
  bool output_waiting() const { return !output_.empty(); }
  // Writes as much of the queued output as the host takes now; true when it took any.
  bool write_available();

  // The window size the telnet client reported; none on a line without telnet.
  std::optional<WindowSize> reported_window_size() const;
  // A terminal line's window size as it is now; none on other lines, or when the terminal does
  // not tell. Any thread may ask.
  std::optional<WindowSize> terminal_window_size() const;

 private:
  HostLine() = default;
  std::string attach(const std::string& line);
  void make_raw(int fd);
  void hang_up();
  void detect_charset(const std::string& port);
  void serve_until(std::chrono::steady_clock::time_point deadline,
                   const std::function<void(std::span<const std::uint8_t>)>& take,
                   const std::function<bool()>& done);
  void take_caller_data(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data);

  int input_fd_ = -1;
  int output_fd_ = -1;
  bool owned_ = false;
  bool modem_lines_ = false;
  bool hung_up_ = false;
  bool dtr_hung_up_ = false;
  std::uint8_t control_lines_ = 0;
  struct SavedFlags {
    int fd;
    int flags;
  };
  std::vector<SavedFlags> saved_flags_;
  std::optional<termios> saved_termios_;
  int termios_fd_ = -1;
  std::unique_ptr<TelnetLine> telnet_;
  LineCharset charset_ = LineCharset::cp437;
  Utf8Decoder decoder_;
  std::vector<std::uint8_t> typed_ahead_;
  // A probe the terminal did not answer in time: its reports may still come.
  std::optional<CursorProbe> late_probe_;
  std::chrono::steady_clock::time_point late_reports_until_;
  std::vector<std::uint8_t> late_keys_;
  // The caller's bytes between the telnet layer and the character set, and the door's.
  std::vector<std::uint8_t> between_;
  std::vector<std::uint8_t> output_;
};

}  // namespace platform
