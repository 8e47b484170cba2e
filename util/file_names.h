// DOS file names: the name and directory parts of a path, joining, and the wildcard match.
#pragma once

#include <string_view>

#include "util/bounded_string.h"

namespace util {

using PathText = BoundedString<50>;

// The name without its directory, for a path that starts with a drive or a "\" (or is at most two
// characters) and with a letter or above; other paths come back unchanged.
PathText file_name_part(std::string_view path);
// Up to and including the last "\" or ":", then one trailing "\" removed.
PathText dir_part(std::string_view path);
// Directory, "\" unless it ends in one, name; upper-cased.
PathText path_join(std::string_view directory, std::string_view name);
// The three texts joined, upper-cased.
PathText path_concat(std::string_view first, std::string_view second, std::string_view third);

// DOS-style match of a pattern (given in upper case) against a file name (up to 12 characters
// count); "?" stands for one character, "*" for any run of them.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace util
