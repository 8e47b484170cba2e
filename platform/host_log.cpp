#include "platform/host_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dos_path.h"

namespace platform {
namespace {

struct HostLogState {
  std::string ident;  // openlog keeps the pointer, so the text lives here
  bool standard_error_allowed = false;
  std::string last_line;
  std::vector<std::string> told;
};

HostLogState& state() {
  static HostLogState instance;
  return instance;
}

// Empty components are dropped: "/srv//pcb/" gives "srv" and "pcb". The loop admits start == size,
// where nothing is found or added, and then steps past the end.
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Names are looked up without regard to case from the drive's directory down, but a drive's
// directory is taken as TESDRIVES spells it, and an exact match wins over a folded one. So a
// missing name may well exist beside the one tried, in another case: the first such entry along
// the path. A directory that cannot be listed hides names in another case too.
std::string other_case_hint(std::string_view path) {
  std::string directory = path.starts_with('/') ? "/" : ".";
  for (const std::string& component : path_components(path)) {
    DIR* dir = opendir(directory.c_str());
    const std::string tried = directory == "/" ? "/" + component : directory + "/" + component;
    struct stat info {};
    const bool present = stat(tried.c_str(), &info) == 0;
    // A directory can refuse to be listed and still let a known name through, so the walk goes on
    // as long as the exact name is there.
    if (!dir) {
      if (!present) return directory + " cannot be listed, so no name in another case is found";
      directory = tried;
      continue;
    }
    std::string other;
    while (dirent* entry = readdir(dir)) {
      std::string_view candidate = entry->d_name;
      if (candidate != component && same_dos_name(candidate, component)) other = candidate;
    }
    closedir(dir);
    if (!other.empty())
      return (directory == "/" ? "/" : directory + "/") + other + " exists, in another case";
    if (!present) return "";
    directory = tried;
  }
  return "";
}

std::string hint_for(const HostFailure& failure) {
  const std::string_view name = failure.name;
  const char letter = name.empty() ? '\0' : static_cast<char>(name[0] & ~0x20);
  if (name.size() >= 2 && name[1] == ':' && letter >= 'A' && letter <= 'Z') {
    const auto drive = static_cast<std::uint8_t>(letter - 'A' + 1);
    if (failure.path.empty()) return std::string("TESDRIVES maps no ") + letter + ":";
    if (!drive_given(drive) && (failure.error == ENOENT || failure.error == ENOTDIR))
      return "TESDRIVES sets no C:, so C: is /";
  }
  if (!failure.path.empty() && (failure.error == ENOENT || failure.error == ENOTDIR))
    return other_case_hint(failure.path);
  return "";
}

std::string process_name(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The processes whose open files hold the lock that starts at `start` on the file. An
// open-file-description lock belongs to no process, so the host names none; each process's
// descriptors show the locks they hold.
std::vector<long> holders_of_description_lock(const struct stat& file, long long start) {
  // Device numbers in hex with at least two digits and the inode in decimal, as the lock lines
  // spell them: device 8,1 with inode 1234 gives 08:01:1234.
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::vector<long> holders;
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  while (dirent* process = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fdinfo = std::string("/proc/") + process->d_name + "/fdinfo";
    DIR* descriptors = opendir(fdinfo.c_str());
    // A process that has ended or whose descriptors may not be read is passed over, so the list
    // can lack a holder.
    if (!descriptors) continue;
    bool holds = false;
    while (dirent* descriptor = readdir(descriptors)) {
      // After a match the remaining entries are only read past, so a process with several
      // descriptors on the lock is listed once.
      if (holds || descriptor->d_name[0] == '.') continue;
      std::ifstream info(fdinfo + "/" + descriptor->d_name);
      for (std::string line; !holds && std::getline(info, line);) {
        if (!line.starts_with("lock:")) continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // lock: N: OFDLCK ADVISORY WRITE -1 MAJ:MIN:INODE START END
        holds = words.size() >= 9 && words[2] == "OFDLCK" && words[6] == id &&
                words[7] == std::to_string(start);
      }
    }
    closedir(descriptors);
    if (holds) holders.push_back(pid);
  }
  closedir(proc);
  return holders;
}

std::string lock_holder_text(int fd, std::uint32_t offset, std::uint32_t length) {
  // The struct must start zeroed: F_OFD_GETLK demands l_pid 0 on entry. Asking about a write lock
  // makes read locks conflict too, and the question itself locks nothing.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return "nobody any more";
  std::vector<long> holders;
  struct stat file {};
  // The call has overwritten probe with the conflicting lock: l_pid is positive for a lock owned
  // by a process and -1 for an open-file-description lock, and l_start is that lock's own start,
  // which may differ from offset.
  if (probe.l_pid > 0)
    holders.push_back(probe.l_pid);
  else if (fstat(fd, &file) == 0)
    holders = holders_of_description_lock(file, probe.l_start);
  if (holders.empty()) return "a process not found";
  std::string text;
  for (long pid : holders) {
    if (!text.empty()) text += ", ";
    text += "pid " + std::to_string(pid) + " (" + process_name(pid) + ")";
  }
  return text;
}

}  // namespace

void host_log_open(std::string_view ident, bool standard_error_allowed) {
  HostLogState& s = state();
  s.ident = ident;
  s.standard_error_allowed = standard_error_allowed;
  s.last_line.clear();
  s.told.clear();
  openlog(s.ident.c_str(), LOG_PID, LOG_USER);
}

// An errno takes precedence over the program's own reason. Shown USERS, path PCB/USERS, directory
// /srv and ENOENT give "USERS: host path /srv/PCB/USERS: No such file or directory", then the hint
// if there is one. A path equal to the shown name is not repeated.
std::string host_failure_text(std::string_view shown, const HostFailure& failure) {
  std::string text(shown);
  // Whoever reads the system log does not know the program's directory.
  std::string path = failure.path;
  if (!path.empty() && path[0] != '/') {
    char directory[4096];
    if (getcwd(directory, sizeof directory)) path = std::string(directory) + "/" + path;
  }
  if (path.empty())
    text += ": no host path";
  else if (path != shown)
    text += ": host path " + path;
  if (failure.error != 0)
    text.append(": ").append(std::strerror(failure.error));
  else if (!failure.reason.empty())
    text.append(": ").append(failure.reason);
  const std::string hint = hint_for(failure);
  if (!hint.empty()) text += " (" + hint + ")";
  return text;
}

void host_log_failure(std::string_view shown, const HostFailure& failure) {
  host_log_line(host_failure_text(shown, failure));
}

void host_log_line(std::string_view line) {
  HostLogState& s = state();
  if (line == s.last_line) return;
  s.last_line = line;
  s.told.emplace_back(line);
  syslog(LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
  // A node started by a service has its standard error in the journal or a log file, and a
  // machine without a system logger keeps the line there.
  if (s.standard_error_allowed) {
    std::string text(line);
    text += '\n';
    [[maybe_unused]] const auto written = ::write(2, text.data(), text.size());
  }
}

// Offset 100 and length 10 read as bytes 100 to 109. The seconds are part of the text, so a later
// call with a higher count differs from the last line and is told again.
void host_log_lock_wait(int fd, std::uint32_t offset, std::uint32_t length, int seconds) {
  std::string line = host_path_of_descriptor(fd);
  line += ": bytes " + std::to_string(offset) + " to " + std::to_string(offset + length - 1) +
          " are locked by " + lock_holder_text(fd, offset, length) + "; waited " +
          std::to_string(seconds) + " seconds so far";
  host_log_line(line);
}

const std::vector<std::string>& host_log_told() {
  return state().told;
}

std::string host_path_of_descriptor(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no NUL, so the length it returns bounds the string; when it fails, the /proc
  // name itself is returned.
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : link;
}

}  // namespace platform
