// Debian's telnet client as the caller: it connects to a socket listening on 127.0.0.1, and the
// accepted connection is what a board hands the door as the caller's line.
#pragma once

#include <memory>

#include "tests/support/pty_screen.h"

namespace test_support {

struct TelnetCaller {
  // Aborts the test program when the host gives no socket.
  TelnetCaller();
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  std::unique_ptr<PtyProgram> client;  // what the caller sees
  int connection = -1;                 // the board's end of the call
};

}  // namespace test_support
