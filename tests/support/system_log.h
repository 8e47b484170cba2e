// The system log of a program run in a private mount namespace: there a datagram socket of the
// test's stands at /dev/log, so what the program sends to the system log comes to the test and
// nowhere else. Making the namespace takes the right to mount (root); available() tells.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

class PrivateSystemLog {
 public:
  PrivateSystemLog();
  ~PrivateSystemLog();
  PrivateSystemLog(const PrivateSystemLog&) = delete;
  PrivateSystemLog& operator=(const PrivateSystemLog&) = delete;

  static bool available();

  // Runs the program to its end with this log as its system log.
  ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                    const ProcessOptions& options = {}) const;

  // The command line that runs the program so: the first element is the program to execute.
  std::vector<std::string> command(const std::string& program,
                                   const std::vector<std::string>& arguments) const;

  // Waits until a line has come, which lines() then still returns; false when the time ran out.
  bool wait_for_line(std::chrono::milliseconds timeout) const;

  // The lines received so far, each as "IDENT: TEXT": priority, time and process id taken off.
  std::vector<std::string> lines() const;

 private:
  TempDir dir_;
  int socket_ = -1;
};

}  // namespace test_support
