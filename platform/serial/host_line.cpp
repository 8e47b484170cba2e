#include "platform/serial/host_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/serial/uart.h"

namespace platform {

namespace {

constexpr std::size_t read_size = 4096;
// With the UART's output buffer and its holding register, what the door has sent but the host has
// not yet taken is never more than 4 KB: after the caller's Ctrl-S (or CTS low) no more than that
// reaches her beyond what the kernel's socket buffer held. The kernel's buffer is the big one.
constexpr std::size_t output_limit = 1023;
constexpr std::string_view telnet_option = ",telnet";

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

// The UART's clock divided by 16: the speed of divisor 1.
constexpr unsigned fastest_speed = 115200;

}  // namespace

std::unique_ptr<HostLine> HostLine::open(int com, std::string& error) {
  const std::string name = setting_name(com);
  const char* value = std::getenv(name.c_str());
  const std::string setting = value ? value : "/dev/ttyS" + std::to_string(com - 1);
  const std::string shown = value ? name + "=" + setting : name + " unset, " + setting;

  std::string line = setting;
  bool telnet = false;
  if (line.size() > telnet_option.size() && line.ends_with(telnet_option)) {
    telnet = true;
    line.resize(line.size() - telnet_option.size());
  }
  std::unique_ptr<HostLine> host(new HostLine);
  const std::string reason = host->attach(line);
  if (!reason.empty()) {
    error = shown + ": " + reason;
    return nullptr;
  }
  if (telnet) {
    host->telnet_ = std::make_unique<TelnetLine>();
    host->telnet_->start(host->output_);
  }
  return host;
}

std::string HostLine::attach(const std::string& line) {
  if (line.empty()) return "no line named";
  if (line == "stdio") {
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
    // The caller's line must not reach a program the door runs.
    fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
    input_fd_ = output_fd_ = fd;
  } else {
    if (line.find(',') != std::string::npos) return "unknown option " + line.substr(line.find(','));
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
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
    dtr_hung_up_ = true;
    hang_up();
  }
}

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
  if (telnet_) {
    telnet_->decode(bytes, data, output_);
  } else {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
}

std::size_t HostLine::output_room() const {
  return output_.size() < output_limit ? output_limit - output_.size() : 0;
}

void HostLine::queue_output(std::span<const std::uint8_t> bytes) {
  // Nobody is listening any more: what the door sends is lost, as with the modem hung up.
  if (hung_up_) return;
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

std::optional<WindowSize> HostLine::window_size() const {
  return telnet_ ? telnet_->window_size() : std::nullopt;
}

void HostLine::hang_up() {
  hung_up_ = true;
  output_.clear();
}

}  // namespace platform
