/*
 * Starts a program through unshare in a mount namespace of its own, where a shell script binds the
 * test's datagram socket over /dev/log and then becomes the program. The constructor makes the
 * overlay's directories and the socket, so they exist before any command line names them. Received
 * messages wait in the socket's queue: wait_for_line() leaves them there, and lines() takes them
 * out, so each call returns what came since the last one.
 */
#include "tests/support/system_log.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

const std::string unshare = "/usr/bin/unshare";

// In the new namespace /dev becomes an overlay of itself, so that a /dev/log can be made there
// without touching the host's, and the test's socket is bound over it.
const std::string private_log_script =
    "set -e; mount --make-rprivate /; "
    "mount -t overlay overlay -o lowerdir=/dev,upperdir=\"$1/upper\",workdir=\"$1/work\" /dev; "
    "touch /dev/log; mount --bind \"$1/log\" /dev/log; shift; exec \"$@\"";

}  // namespace

PrivateSystemLog::PrivateSystemLog() {
  dir_.make_directory("upper");
  dir_.make_directory("work");
  // Non-blocking, so that recv in lines() fails on an empty queue and ends the loop there.
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir_.file("log");
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind the log socket");
}

PrivateSystemLog::~PrivateSystemLog() {
  if (socket_ >= 0) ::close(socket_);
}

bool PrivateSystemLog::available() {
  // Tried once per test process. Being root is not enough where mounting is restricted, so a real
  // unshare has the last word.
  static const bool can = geteuid() == 0 && run_process(unshare, {"-m", "true"}).exit_code == 0;
  return can;
}

std::vector<std::string> PrivateSystemLog::command(
    const std::string& program, const std::vector<std::string>& arguments) const {
  // The second "sh" is the script's $0 and the directory its $1; after the shift, "$@" is the
  // program with its arguments.
  std::vector<std::string> line = {unshare, "-m",        "sh",   "-c", private_log_script,
                                   "sh",    dir_.path(), program};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

ProcessResult PrivateSystemLog::run(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const ProcessOptions& options) const {
  std::vector<std::string> line = command(program, arguments);
  return run_process(line.front(), {line.begin() + 1, line.end()}, options);
}

bool PrivateSystemLog::wait_for_line(std::chrono::milliseconds timeout) const {
  pollfd ready{socket_, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(timeout.count())) > 0;
}

std::vector<std::string> PrivateSystemLog::lines() const {
  std::vector<std::string> received;
  char datagram[4096];
  for (ssize_t n; (n = ::recv(socket_, datagram, sizeof datagram, 0)) > 0;) {
    // <PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT
    std::string line(datagram, static_cast<std::size_t>(n));
    // The first colon lies within the time, so the next space ends it: "<14>Jan  5 10:20:30
    // door[42]: hi" becomes "door: hi". A failed search carries through the later ones, and such a
    // line is kept whole.
    const std::size_t time_end = line.find(' ', line.find(':'));
    const std::size_t pid = line.find('[', time_end);
    const std::size_t text = line.find("]: ", pid);
    if (time_end == std::string::npos || pid == std::string::npos || text == std::string::npos)
      received.push_back(line);
    else
      received.push_back(line.substr(time_end + 1, pid - time_end - 1) + ": " +
                         line.substr(text + 3));
  }
  return received;
}

}  // namespace test_support
