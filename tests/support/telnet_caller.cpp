/*
 * Builds a real TCP call over the loopback: a telnet client on a pseudo-terminal at one end, the
 * accepted socket at the other.
 */
#include "tests/support/telnet_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_support {

TelnetCaller::TelnetCaller() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the system picks a free one and getsockname tells which.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  client = std::make_unique<PtyProgram>(
      "/usr/bin/telnet",
      std::vector<std::string>{"127.0.0.1", std::to_string(ntohs(address.sin_port))});
  // The socket listens before the client starts, so an early connection waits in the queue.
  connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (connection < 0) std::abort();
}

TelnetCaller::~TelnetCaller() {
  close(connection);
}

}  // namespace test_support
