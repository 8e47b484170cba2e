/*
 * Compares a sole argument with the standard options, builds the whole answer in one string and
 * writes it in a single call.
 */
#include "util/program_options.h"

#include <cstdio>
#include <string>

#include "project_version.h"

namespace util {

bool answer_standard_option(int argc, const char* const* argv, std::string_view program,
                            std::string_view usage) {
  // argc counts the program name too, so 2 means exactly one argument.
  if (argc != 2) return false;
  const std::string_view option = argv[1];
  std::string text;
  if (option == "-h" || option == "--help") {
    text = usage;
  } else if (option == "--version") {
    text.append(program).append(" ").append(project::version).append("\n");
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace util
