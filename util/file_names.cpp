#include "util/file_names.h"

#include <cstddef>

#include "util/text.h"

namespace util {

namespace {

bool is_directory_end(char c) {
  return c == '\\' || c == ':' || c == '/';
}

// Length of the directory part: up to and including the last "\" or ":" (or "/", which DOS
// takes as a separator too).
std::size_t directory_length(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_directory_end(path[i - 1])) return i;
  return 0;
}

}  // namespace

PathText file_name_part(std::string_view path) {
  PathText copy(path);
  for (char& c : copy)
    if (c == '/') c = '\\';
  bool rooted = copy.size() <= 2 || copy[1] == ':' || copy[0] == '\\';
  if (copy.empty() || !rooted || static_cast<unsigned char>(copy[0]) < 'A') return PathText(path);
  return PathText(copy.view().substr(directory_length(copy)));
}

PathText dir_part(std::string_view path) {
  PathText directory(path.substr(0, directory_length(PathText(path))));
  if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/'))
    directory.truncate(directory.size() - 1);
  return directory;
}

PathText path_join(std::string_view directory, std::string_view name) {
  PathText joined(directory);
  if (joined.empty() || joined.back() != '\\') joined += '\\';
  joined += name;
  upper_text(joined);
  return joined;
}

PathText path_concat(std::string_view first, std::string_view second, std::string_view third) {
  PathText joined(first);
  joined += second;
  joined += third;
  upper_text(joined);
  return joined;
}

namespace {

using Pattern = BoundedString<13>;

// The name is upper-cased and ends in one blank, which marks its end.
bool match_from(const Pattern& pattern, std::size_t p, std::string_view name, std::size_t q) {
  auto at = [&](std::size_t i) { return i < name.size() ? name[i] : '\0'; };
  while (true) {
    if (p >= pattern.size()) return at(q) == ' ';
    if (pattern[p] == at(q)) {
      ++p;
      ++q;
    } else if (at(q) == ' ') {
      return false;
    } else if (pattern[p] == '?') {
      ++p;
      ++q;
    } else if (pattern[p] == '*') {
      if (p + 1 == pattern.size()) return true;
      // A blank in the pattern may have taken the end blank already; the name has ended then.
      for (; q < name.size() && at(q) != ' '; ++q)
        if (match_from(pattern, p + 1, name, q)) return true;
      return false;
    } else {
      return false;
    }
  }
}

}  // namespace

bool wildcard_match(std::string_view pattern_text, std::string_view name_text) {
  Pattern pattern(pattern_text);
  BoundedString<13> name(name_text);
  if (!pattern.empty() && pattern[0] == '*') {
    if (pattern == "*.*") return true;
    if (pattern == "*.") {
      std::size_t dot = name.view().find('.');
      // Position counted from 1.
      if (dot == std::string_view::npos || dot + 1 > 9) return true;
    }
  }
  name.truncate(12);
  if (name.empty() || name.back() != ' ') name += ' ';
  upper_text(name);
  return match_from(pattern, 0, name.view(), 0);
}

}  // namespace util
