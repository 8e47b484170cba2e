#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

struct DosPathState {
  bool loaded = false;
  std::array<std::string, 26> roots;  // host directory of A: to Z:, empty when not mapped
};

DosPathState& state() {
  static DosPathState instance;
  if (!instance.loaded) {
    instance.loaded = true;
    const char* setting = std::getenv("TESDRIVES");
    std::string_view rest = setting ? setting : "";
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (entry.size() < 3 || entry[1] != '=') continue;
      char letter = entry[0] & ~0x20;
      if (letter < 'A' || letter > 'Z') continue;
      std::string directory(entry.substr(2));
      while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
      instance.roots[letter - 'A'] = directory;
    }
    // One-character names are assigned as characters: GCC 12 at -O3 takes the assignment of a
    // one-character literal for an overlapping copy (-Wrestrict).
    if (instance.roots['C' - 'A'].empty()) instance.roots['C' - 'A'].assign(1, '/');
  }
  return instance;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char fold(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool exists(const std::string& path, bool* is_directory) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (is_directory) *is_directory = S_ISDIR(info.st_mode);
  return true;
}

// The entry of the directory that equals the name without regard to case; of several, the one
// first in byte order, so the answer never depends on the directory's order. False when the
// directory cannot be read (it does not exist or is no directory).
bool find_folded(const std::string& directory, std::string_view name, std::string* match,
                 bool* readable) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  *readable = dir != nullptr;
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (same_dos_name(candidate, name) && (!found || candidate < *match)) {
      *match = candidate;
      found = true;
    }
  }
  closedir(dir);
  return found;
}

std::string current_directory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && fold(name[0]) >= 'A' && fold(name[0]) <= 'Z';
}

// The components between separators; doubled separators name nothing.
std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> components;
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !is_separator(name[end])) ++end;
    if (end > 0) components.push_back(name.substr(0, end));
    name.remove_prefix(end < name.size() ? end + 1 : end);
  }
  return components;
}

// "." and ".." as DOS resolves them before it looks a name up: "." is the directory itself, ".."
// the one above, and at the root ".." stays at the root. A name that starts below the root may
// climb that many levels: those ".." stay in front.
std::vector<std::string_view> resolve_dots(const std::vector<std::string_view>& components,
                                           std::size_t climb) {
  std::vector<std::string_view> resolved;
  std::size_t climbed = 0;
  for (std::string_view component : components) {
    if (component == ".") continue;
    if (component != "..") {
      resolved.push_back(component);
    } else if (resolved.size() > climbed) {
      resolved.pop_back();
    } else if (climbed < climb) {
      resolved.push_back(component);
      ++climbed;
    }
  }
  return resolved;
}

// How many directories the process's directory lies below the root of its drive; 0 outside
// every drive, where nothing above it is on a drive.
std::size_t current_depth() {
  std::string rest;
  if (drive_of_host_directory(current_directory(), &rest) == 0) return 0;
  return split_components(rest).size();
}

}  // namespace

bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

void dos_path_init() {
  state() = DosPathState{};
}

std::string_view drive_root(std::uint8_t drive) {
  if (drive < 1 || drive > 26) return {};
  return state().roots[drive - 1];
}

std::uint8_t drive_of_host_directory(std::string_view host_directory, std::string* rest) {
  std::uint8_t best = 0;
  std::size_t best_length = 0;
  for (std::uint8_t drive = 1; drive <= 26; ++drive) {
    std::string_view root = state().roots[drive - 1];
    if (root.empty() || host_directory.substr(0, root.size()) != root) continue;
    bool whole_component =
        root == "/" || host_directory.size() == root.size() || host_directory[root.size()] == '/';
    if (whole_component && (best == 0 || root.size() > best_length)) {
      best = drive;
      best_length = root.size();
    }
  }
  if (rest && best != 0) {
    std::string_view below = host_directory.substr(best_length);
    while (!below.empty() && below.front() == '/') below.remove_prefix(1);
    *rest = below;
  }
  return best;
}

HostPath map_dos_path(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  HostPath result;
  std::string base;  // empty: the process's directory
  if (has_drive(name)) {
    std::uint8_t drive = fold(name[0]) - 'A' + 1;
    name.remove_prefix(2);
    std::string_view root = drive_root(drive);
    if (root.empty()) {
      result.directory_found = false;
      return result;
    }
    // Only a relative name needs the process's directory.
    if (name.empty() || is_separator(name[0]) ||
        drive_of_host_directory(current_directory(), nullptr) != drive)
      base = root;
  } else if (!name.empty() && name[0] == '/') {
    base = "/";
  } else if (!name.empty() && name[0] == '\\') {
    std::uint8_t drive = drive_of_host_directory(current_directory(), nullptr);
    base = drive_root(drive == 0 ? 3 : drive);
    if (base.empty()) {
      result.directory_found = false;
      return result;
    }
  }

  std::vector<std::string_view> components = split_components(name);
  // A relative name may climb to its drive's root, and only then asks where the process is.
  bool climbs = std::find(components.begin(), components.end(), "..") != components.end();
  components = resolve_dots(components, base.empty() && climbs ? current_depth() : 0);

  // When the name exists exactly as given, every component matched exactly: nothing to fold.
  std::string exact = base;
  for (std::string_view component : components) exact = join(exact, component);
  if (exact.empty()) exact.assign(1, '.');
  if (exists(exact, nullptr)) {
    result.path = exact;
    return result;
  }

  std::string path = base;
  for (std::size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    std::string_view component = components[i];
    std::string candidate = join(path, component);
    bool is_directory = false;
    bool found = exists(candidate, &is_directory);
    if (!found && component != "..") {
      std::string match;
      bool readable = false;
      found = find_folded(path, component, &match, &readable);
      if (!readable) result.directory_found = false;
      if (found) {
        candidate = join(path, match);
        exists(candidate, &is_directory);
      }
    }
    path = candidate;
    if (!last && (!found || !is_directory)) {
      result.directory_found = false;
      for (std::size_t j = i + 1; j < components.size(); ++j) path = join(path, components[j]);
      break;
    }
  }
  result.path = path.empty() ? "." : path;
  return result;
}

std::string normal_dos_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::string normal;
  if (has_drive(name)) {
    normal = name.substr(0, 2);
    name.remove_prefix(2);
  }
  bool rooted = !name.empty() && is_separator(name[0]);
  std::vector<std::string_view> components =
      resolve_dots(split_components(name), rooted ? 0 : std::string_view::npos);
  if (rooted) normal += '\\';
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) normal += '\\';
    normal += components[i];
  }
  return normal;
}

}  // namespace platform
