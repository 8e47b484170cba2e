#include "platform/serial/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host_log.h"
#include "platform/serial/cursor_probe.h"
#include "platform/serial/uart.h"

namespace platform {

namespace {

constexpr std::size_t read_size = 4096;
// With the UART's output buffer and its holding register, what the door has sent but the host has
// not yet taken is never more than 4 KB: after the caller's Ctrl-S (or CTS low) no more than that
// reaches her beyond what the kernel's socket buffer held. The kernel's buffer is the big one.
constexpr std::size_t output_limit = 1023;
// How long finding out the caller's character set may take at the most, and how much of it a
// telnet client has to answer the offer of the CHARSET option.
constexpr auto detect_limit = std::chrono::milliseconds(1000);
constexpr auto telnet_charset_limit = std::chrono::milliseconds(400);
// How long after that a terminal's late cursor reports are still taken out of what it sends.
constexpr auto late_report_limit = std::chrono::seconds(5);

// A caller who has gone from a pipe or a socket must give EPIPE to the writes of the detection,
// which runs on the program's own thread, not end the program.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  ~PipeSignalHeld() {
    const timespec none{};
    while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t saved_;
};

// The options after a line's name.
struct LineOptions {
  bool telnet = false;
  std::optional<LineCharset> charset = LineCharset::cp437;  // none: found out at the start
  bool charset_named = false;
};

// Takes the options off the setting, leaving the line's name; the reason when one is wrong.
std::string take_options(std::string& line, LineOptions& options) {
  const std::size_t first = line.find(',');
  if (first == std::string::npos) return "";
  std::string rest = line.substr(first);
  line.resize(first);
  while (!rest.empty()) {
    const std::size_t next = rest.find(',', 1);
    const std::string option = rest.substr(0, next);
    rest = next == std::string::npos ? "" : rest.substr(next);
    if (option == ",telnet") {
      options.telnet = true;
      continue;
    }
    std::optional<LineCharset> charset;
    if (option == ",utf8") {
      charset = LineCharset::utf8;
    } else if (option == ",cp437") {
      charset = LineCharset::cp437;
    } else if (option != ",detect") {
      return "unknown option " + option;
    }
    if (options.charset_named) return "more than one character set named (" + option + ")";
    options.charset = charset;
    options.charset_named = true;
  }
  return "";
}

std::string setting_name(int com) {
  return "TESCOM" + std::to_string(com);
}

struct Speed {
  speed_t code;
  unsigned bits_per_second;
};

constexpr Speed speeds[] = {{B50, 50},       {B75, 75},        {B110, 110},     {B150, 150},
                            {B300, 300},     {B600, 600},      {B1200, 1200},   {B2400, 2400},
                            {B4800, 4800},   {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                            {B57600, 57600}, {B115200, 115200}};

// A line carries a caller: a terminal or other character device, a socket or a pipe. A file on
// disk would be read as keys and written over with the screens.
constexpr const char* not_a_line = "not a terminal, socket, pipe or character device";
bool line_kind(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode);
}

// The UART's clock divided by 16: the speed of divisor 1.
constexpr unsigned fastest_speed = 115200;

}  // namespace

std::unique_ptr<HostLine> HostLine::open(int com, std::string& error) {
  const std::string name = setting_name(com);
  const char* value = std::getenv(name.c_str());
  const std::string setting = value ? value : "/dev/ttyS" + std::to_string(com - 1);
  const std::string shown = value ? name + "=" + setting : name + " unset, " + setting;

  std::string line = setting;
  LineOptions options;
  std::string reason = take_options(line, options);
  std::unique_ptr<HostLine> host(new HostLine);
  if (reason.empty()) reason = host->attach(line);
  if (!reason.empty()) {
    error = shown + ": " + reason;
    return nullptr;
  }
  if (options.telnet) {
    host->telnet_ = std::make_unique<TelnetLine>(!options.charset);
    host->telnet_->start(host->output_);
  }
  if (options.charset) {
    host->charset_ = *options.charset;
  } else {
    host->detect_charset("COM" + std::to_string(com));
  }
  return host;
}

// Before the door sends anything: a telnet client that takes the offer of the CHARSET option
// says which set it wants; any other terminal is asked where its cursor is before and after one
// UTF-8 character. A terminal that answers neither within the limit is taken for CP437. What the
// caller types meanwhile is kept for the door.
void HostLine::detect_charset(const std::string& port) {
  const PipeSignalHeld held;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> keys;
  const auto keep = [&](std::span<const std::uint8_t> bytes) {
    keys.insert(keys.end(), bytes.begin(), bytes.end());
  };
  std::string found;
  if (telnet_) {
    serve_until(start + telnet_charset_limit, keep,
                [&] { return telnet_->charset_answer().answered; });
    if (const std::optional<LineCharset> agreed = telnet_->charset_answer().charset) {
      charset_ = *agreed;
      found = "the telnet client chose it";
    }
  }
  if (found.empty()) {
    CursorProbe probe;
    const std::string_view query = CursorProbe::query();
    queue_output(std::span(reinterpret_cast<const std::uint8_t*>(query.data()), query.size()));
    serve_until(
        start + detect_limit, [&](std::span<const std::uint8_t> bytes) { probe.take(bytes, keys); },
        [&] { return probe.answered(); });
    probe.finish(keys);
    if (!probe.answered()) {
      late_probe_ = probe;
      late_reports_until_ = std::chrono::steady_clock::now() + late_report_limit;
    }
    charset_ = probe.charset();
    const std::string erase = probe.erase();
    queue_output(std::span(reinterpret_cast<const std::uint8_t*>(erase.data()), erase.size()));
    found = probe.answered() ? (charset_ == LineCharset::utf8
                                    ? "its cursor moved one column for a two-byte character"
                                    : "its cursor moved two columns for a two-byte character")
                             : "no answer to the cursor reports within a second";
  }
  if (telnet_) telnet_->settle_charset(charset_);
  if (charset_ == LineCharset::utf8) {
    decoder_.decode(keys, typed_ahead_);
  } else {
    typed_ahead_ = std::move(keys);
  }
  host_log_line(port + ": the caller's terminal speaks " +
                std::string(line_charset_name(charset_)) + " (" + found + ")");
}

// Serves the line on its own, before the card's thread does: what is queued goes out, and the
// caller's bytes, out of the telnet layer, go to `take`, until `done` or the deadline.
void HostLine::serve_until(std::chrono::steady_clock::time_point deadline,
                           const std::function<void(std::span<const std::uint8_t>)>& take,
                           const std::function<bool()>& done) {
  std::vector<std::uint8_t> data;
  while (!done() && !hung_up_) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const short output_events = output_.empty() ? 0 : POLLOUT;
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {output_fd_, output_events, 0}};
    nfds_t count = 2;
    if (input_fd_ == output_fd_) {
      fds[0].events |= output_events;
      count = 1;
    }
    if (poll(fds, count, static_cast<int>(left.count())) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      data.clear();
      read_available(data);
      take(data);
    }
    const short output_revents = fds[count - 1].revents;
    if (output_revents & POLLOUT) {
      write_available();
    } else if (output_revents & (POLLERR | POLLHUP | POLLNVAL)) {
      hang_up();  // the caller's side of the line is gone
    }
  }
}

std::string HostLine::attach(const std::string& line) {
  if (line.empty()) return "no line named";
  if (line == "stdio") {
    if (!line_kind(STDIN_FILENO) || !line_kind(STDOUT_FILENO)) return not_a_line;
    input_fd_ = STDIN_FILENO;
    output_fd_ = STDOUT_FILENO;
  } else if (line.starts_with("fd:")) {
    const std::string digits = line.substr(3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9) {
      return "not a descriptor number";
    }
    const int fd = std::stoi(digits);
    const int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags < 0) return std::strerror(errno);
    if (!line_kind(fd)) return not_a_line;
    // The caller's line must not reach a program the door runs.
    fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
    input_fd_ = output_fd_ = fd;
  } else {
    if (line.find(',') != std::string::npos) return "unknown option " + line.substr(line.find(','));
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    if (!line_kind(fd)) {
      close(fd);
      return not_a_line;
    }
    input_fd_ = output_fd_ = fd;
    owned_ = true;
  }
  // The line is served without ever blocking: non-blocking while it is ours, as found after.
  for (const int fd : {input_fd_, output_fd_}) {
    if (!saved_flags_.empty() && saved_flags_.back().fd == fd) continue;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return std::strerror(errno);
    saved_flags_.push_back(SavedFlags{fd, flags});
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  if (isatty(input_fd_)) make_raw(input_fd_);
  int status = 0;
  modem_lines_ = ioctl(input_fd_, TIOCMGET, &status) == 0;
  control_lines_ = mcr_bit::dtr | mcr_bit::rts;
  if (modem_lines_) {
    control_lines_ =
        ((status & TIOCM_DTR) ? mcr_bit::dtr : 0) | ((status & TIOCM_RTS) ? mcr_bit::rts : 0);
  }
  return "";
}

// Raw bytes both ways, at the speed the BBS set.
void HostLine::make_raw(int fd) {
  termios settings{};
  // Not an error for attach: with nothing saved, the destructor restores no settings and divisor()
  // returns 1.
  if (tcgetattr(fd, &settings) != 0) return;
  saved_termios_ = settings;
  termios_fd_ = fd;
  const speed_t input_speed = cfgetispeed(&settings);
  const speed_t output_speed = cfgetospeed(&settings);
  cfmakeraw(&settings);
  cfsetispeed(&settings, input_speed);
  cfsetospeed(&settings, output_speed);
  tcsetattr(fd, TCSANOW, &settings);
}

HostLine::~HostLine() {
  // A DTR hang-up closes even a descriptor that was handed in. TCSANOW does not wait for unsent
  // output, while TCSADRAIN below lets it go out first.
  if (owned_ || dtr_hung_up_) {
    if (saved_termios_ && !dtr_hung_up_) tcsetattr(termios_fd_, TCSANOW, &*saved_termios_);
    close(input_fd_);
    return;
  }
  if (saved_termios_) tcsetattr(termios_fd_, TCSADRAIN, &*saved_termios_);
  for (const SavedFlags& saved : saved_flags_) fcntl(saved.fd, F_SETFL, saved.flags);
}

std::uint8_t HostLine::modem_inputs() const {
  int status = 0;
  if (!modem_lines_ || ioctl(input_fd_, TIOCMGET, &status) != 0) {
    // A line without modem signals shows CTS and DSR as on, and carrier until the hang-up.
    const std::uint8_t always = msr_bit::clear_to_send | msr_bit::data_set_ready;
    return hung_up_ ? always : always | msr_bit::carrier;
  }
  std::uint8_t inputs = 0;
  if (status & TIOCM_CTS) inputs |= msr_bit::clear_to_send;
  if (status & TIOCM_DSR) inputs |= msr_bit::data_set_ready;
  if (status & TIOCM_RNG) inputs |= msr_bit::ring;
  if ((status & TIOCM_CAR) && !hung_up_) inputs |= msr_bit::carrier;
  return inputs;
}

// Blocks the calling thread until one of the four signals changes; false means the ioctl failed or
// was interrupted.
bool HostLine::wait_modem_change() const {
  return ioctl(input_fd_, TIOCMIWAIT, TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG) == 0;
}

void HostLine::set_modem_control(std::uint8_t lines) {
  lines &= mcr_bit::dtr | mcr_bit::rts;
  const std::uint8_t before = control_lines_;
  control_lines_ = lines;
  if (modem_lines_) {
    int raise = 0;
    int drop = 0;
    for (const auto& [bit, line] :
         {std::pair{mcr_bit::dtr, TIOCM_DTR}, std::pair{mcr_bit::rts, TIOCM_RTS}}) {
      // Only lines that differ from the last call are touched: going from DTR and RTS to RTS alone
      // drops DTR and raises nothing.
      if ((lines & bit) && !(before & bit)) raise |= line;
      if (!(lines & bit) && (before & bit)) drop |= line;
    }
    if (raise) ioctl(input_fd_, TIOCMBIS, &raise);
    if (drop) ioctl(input_fd_, TIOCMBIC, &drop);
    return;
  }
  // Without a modem, DTR going off is the hang-up: the caller's connection is shut down.
  if ((before & mcr_bit::dtr) && !(lines & mcr_bit::dtr) && !hung_up_) {
    shutdown(input_fd_, SHUT_RDWR);
    // Tells the destructor to close the descriptor instead of restoring it.
    dtr_hung_up_ = true;
    hang_up();
  }
}

// Works from the saved settings, as found before raw mode: 9600 bit/s gives 115200 / 9600 = 12. A
// speed outside the table gives 1.
std::uint16_t HostLine::divisor() const {
  if (!saved_termios_) return 1;
  const speed_t code = cfgetospeed(&*saved_termios_);
  for (const Speed& speed : speeds) {
    if (speed.code == code)
      return static_cast<std::uint16_t>(fastest_speed / speed.bits_per_second);
  }
  return 1;
}

void HostLine::read_available(std::vector<std::uint8_t>& data) {
  if (hung_up_) return;
  std::uint8_t buffer[read_size];
  const ssize_t count = read(input_fd_, buffer, sizeof buffer);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // End of file, or EIO from a pseudo-terminal whose other side has gone: the caller is gone.
  if (count <= 0) {
    hang_up();
    return;
  }
  const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
  if (!telnet_) {
    take_caller_data(bytes, data);
    return;
  }
  between_.clear();
  telnet_->decode(bytes, between_, output_);
  take_caller_data(between_, data);
}

void HostLine::take_caller_data(std::span<const std::uint8_t> bytes,
                                std::vector<std::uint8_t>& data) {
  // The reports of a terminal that answered the probe too late are no keys either.
  if (late_probe_) {
    late_keys_.clear();
    late_probe_->take(bytes, late_keys_);
    if (late_probe_->answered() || std::chrono::steady_clock::now() >= late_reports_until_) {
      late_probe_->finish(late_keys_);
      late_probe_.reset();
    }
    bytes = late_keys_;
  }
  if (charset_ == LineCharset::utf8) {
    decoder_.decode(bytes, data);
  } else {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
}

void HostLine::take_typed_ahead(std::vector<std::uint8_t>& data) {
  data.insert(data.end(), typed_ahead_.begin(), typed_ahead_.end());
  typed_ahead_.clear();
}

// Room for the door's bytes: for a UTF-8 caller they may take up to three times as many on the
// line, which the buffer holds beyond its limit rather than taking the door's bytes in smaller
// batches.
std::size_t HostLine::output_room() const {
  // queue_output does not enforce the limit, so the queue may be longer; the comparison keeps the
  // subtraction from wrapping. With 16000 bytes queued the room is 384.
  return output_.size() < output_limit ? output_limit - output_.size() : 0;
}

// The door's bytes go to the caller's character set first, then through the telnet layer, so that
// the doubling of IAC holds for what is on the wire.
void HostLine::queue_output(std::span<const std::uint8_t> bytes) {
  // Nobody is listening any more: what the door sends is lost, as with the modem hung up.
  if (hung_up_) return;
  if (charset_ == LineCharset::utf8) {
    if (!telnet_) {
      encode_utf8(bytes, output_);
      return;
    }
    between_.clear();
    encode_utf8(bytes, between_);
    bytes = between_;
  }
  if (telnet_) {
    telnet_->encode(bytes, output_);
  } else {
    output_.insert(output_.end(), bytes.begin(), bytes.end());
  }
}

bool HostLine::write_available() {
  if (output_.empty()) return false;
  const ssize_t count = write(output_fd_, output_.data(), output_.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (count < 0) {
    hang_up();
    return false;
  }
  output_.erase(output_.begin(), output_.begin() + count);
  return count > 0;
}

std::optional<WindowSize> HostLine::reported_window_size() const {
  return telnet_ ? telnet_->window_size() : std::nullopt;
}

std::optional<WindowSize> HostLine::terminal_window_size() const {
  winsize size{};
  if (termios_fd_ < 0 || ioctl(termios_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
    return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

void HostLine::hang_up() {
  hung_up_ = true;
  // Unsent output is dropped, so write_available finds nothing more to write to the dead line.
  output_.clear();
}

}  // namespace platform
