// Runs a program to its end as a real process and collects what it wrote and its exit code.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_code = -1;  // -1 when a signal ended it
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct ProcessOptions {
  std::string directory;                 // empty: the test's own directory
  std::vector<std::string> environment;  // NAME=value entries added to the test's own
  std::vector<std::string> unset;        // variables taken away
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

}  // namespace test_support
