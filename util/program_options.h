// The options every program of the system answers the same way: -h or --help, and --version,
// each alone on the command line. Any other command line is the program's own.
#pragma once

#include <string_view>

namespace util {

// When the command line is exactly one of those options, writes the usage text or the program's
// name and version to standard output and answers true: the program then ends with exit code 0,
// having touched nothing else.
bool answer_standard_option(int argc, const char* const* argv, std::string_view program,
                            std::string_view usage);

}  // namespace util
