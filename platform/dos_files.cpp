#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_log.h"

namespace platform {
namespace {

// Both markers are negative, so a test for fd < 0 catches a handle with no host descriptor and fd
// > 2 picks out those this table must close.
constexpr int free_slot = -1;
constexpr int null_device = -2;  // AUX and PRN: writes vanish, reads find the end

// The process's handle table: the host descriptor behind each DOS handle.
struct DosFilesState {
  // Slots 0 to 2 stand for the host's own standard descriptors. A slot above them owns its
  // descriptor alone, because duplicating makes a new host descriptor instead of sharing the
  // number.
  std::array<int, handle_table_size> fd{0,         1,         2,         null_device, null_device,
                                        free_slot, free_slot, free_slot, free_slot,   free_slot,
                                        free_slot, free_slot, free_slot, free_slot,   free_slot,
                                        free_slot, free_slot, free_slot, free_slot,   free_slot};
};
DosFilesState& files_state() {
  static constinit DosFilesState state;
  return state;
}

// Not part of the handle table's state: set once by the CPU lock's owner.
struct LockWaitHooks {
  void (*release)() = nullptr;
  void (*acquire)() = nullptr;
  bool (*give_up)(int seconds_waited) = nullptr;
};
LockWaitHooks& lock_wait_hooks() {
  static constinit LockWaitHooks hooks;
  return hooks;
}

// What the call in progress works on, so that a failure can tell the sysop the host's side of it.
struct CallRecord {
  std::string name;  // of a call by name
  std::string path;  // its host path
  int fd = -1;       // of a call by handle
  HostFailure last_failure;
};
CallRecord& calls() {
  static CallRecord record;
  return record;
}

// A wait for another's lock that lasts this long is told to the sysop, with who holds it.
constexpr auto lock_report_time = std::chrono::seconds(5);

HostPath mapped(std::string_view name) {
  HostPath path = map_dos_path(name);
  calls().name = name;
  calls().path = path.path;
  calls().fd = -1;
  return path;
}

int descriptor(std::uint16_t handle) {
  calls().name.clear();
  calls().fd = files_state().fd[handle];
  return calls().fd;
}

void record_failure(int host_error) {
  calls().last_failure.name = calls().name;
  calls().last_failure.path = calls().fd >= 0 ? host_path_of_descriptor(calls().fd) : calls().path;
  calls().last_failure.error = host_error;
  calls().last_failure.reason.clear();
}

DosResult success(std::uint32_t value = 0) {
  return {false, static_cast<std::uint16_t>(value & 0xFFFF),
          static_cast<std::uint16_t>(value >> 16)};
}
DosResult failure(std::uint16_t code, int host_error = 0) {
  record_failure(host_error);
  return {true, code, 0};
}
DosResult failure_from_errno() {
  return failure(dos_error_from_errno(errno), errno);
}
// A read or write on a handle not open for it: the host says "bad descriptor", DOS "access
// denied".
DosResult transfer_failure_from_errno() {
  return failure(errno == EBADF ? dos_error::access_denied : dos_error_from_errno(errno), errno);
}

bool valid(std::uint16_t handle) {
  return handle < handle_table_size && files_state().fd[handle] != free_slot;
}

int lowest_free_slot() {
  for (int h = 0; h < handle_table_size; ++h)
    if (files_state().fd[h] == free_slot) return h;
  return -1;
}

// A missing file in a missing directory is "path not found", as DOS tells them apart.
std::uint16_t not_found_error(const HostPath& path) {
  return path.directory_found ? dos_error::file_not_found : dos_error::path_not_found;
}

DosResult take_slot(int fd) {
  int slot = lowest_free_slot();
  if (slot < 0) {
    close(fd);
    return failure(dos_error::too_many_open_files);
  }
  files_state().fd[slot] = fd;
  return success(static_cast<std::uint32_t>(slot));
}

// A file system without byte-range locks lets the records of a file go unlocked; the sysop
// hears it once for each file, since nodes on such a file system can tear each other's records.
void tell_no_locks(int fd, int host_error) {
  static std::vector<std::string> told;
  const std::string path = host_path_of_descriptor(fd);
  if (std::find(told.begin(), told.end(), path) != told.end()) return;
  told.push_back(path);
  host_log_line(path + ": no record locks on this file system (" + std::strerror(host_error) +
                "); its records are read and written unlocked");
}

void wake_lock_wait(int) {}

// Waits up to a second for the region: a timer signal for this thread interrupts the wait, as any
// other signal may. 0 once the region is taken; -1 with EAGAIN while another still holds it.
int wait_for_region(int fd, struct flock& region) {
  static const bool handler_set = [] {
    struct sigaction wake {};
    wake.sa_handler = wake_lock_wait;  // no SA_RESTART: the wait is to be interrupted
    return sigaction(SIGALRM, &wake, nullptr) == 0;
  }();
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this C library does not name
  timer_t timer{};
  const bool timed = handler_set && timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
  if (timed) {
    itimerspec when{};
    when.it_value.tv_sec = 1;
    timer_settime(timer, 0, &when, nullptr);
  }
  const int rc = fcntl(fd, F_OFD_SETLKW, &region);
  const int error = errno;
  if (timed) timer_delete(timer);
  errno = rc != 0 && error == EINTR ? EAGAIN : error;
  return rc;
}

DosResult lock_call(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, short type,
                    int command) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = files_state().fd[handle];
  if (fd < 0) return failure(dos_error::invalid_function);
  // The host grants a write lock only on a descriptor open for writing; DOS locks any handle.
  // A handle open for reading only takes a read lock, which keeps writers out just the same.
  if (type == F_WRLCK && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) type = F_RDLCK;
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = offset;
  region.l_len = length;
  // A length of 0 would mean "to the end of the file" on the host; DOS locks nothing then.
  if (length == 0) return success();
  int rc = command == F_OFD_SETLKW ? wait_for_region(fd, region) : -1;
  if (command != F_OFD_SETLKW) {
    do rc = fcntl(fd, command, &region);
    while (rc != 0 && errno == EINTR);
  }
  if (rc == 0) return success();
  switch (errno) {
    case EAGAIN:
    case EACCES:
    case EDEADLK:
      return failure(dos_error::lock_violation);
    case ENOLCK:
    case EOPNOTSUPP:
    case EINVAL:
      if (type != F_UNLCK) tell_no_locks(fd, errno);
      return failure(dos_error::invalid_function);
    default:
      return failure_from_errno();
  }
}

char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// DOS 8.3 names in FCB form: 8 name and 3 extension characters, blank-filled, upper case;
// "*" fills the rest of its part with "?". False when the name has no 8.3 form.
bool fcb_form(std::string_view name, bool pattern, std::string* out) {
  std::string fcb(11, ' ');
  // The dots of these two entries are their whole name, not a separator, so they are stored as
  // they stand in the name part.
  if (name == "." || name == "..") {
    fcb.replace(0, name.size(), name);
    *out = fcb;
    return true;
  }
  // Splitting at the last dot leaves any earlier one in the base, so "a.b.c" is rejected below.
  // Without a dot, npos makes the base the whole name.
  std::size_t dot = name.rfind('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if ((base.empty() && !pattern) || base.find('.') != std::string_view::npos) return false;
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    std::size_t i = 0;
    for (char c : part) {
      if (c == '*' && pattern) {
        while (i < width) fcb[at + i++] = '?';
        return true;
      }
      // A host name that is too long has no 8.3 form and fails here, which hides it from wildcard
      // searches.
      if (i == width) return pattern;  // a pattern's excess is ignored, as DOS does
      fcb[at + i++] = upper_ascii(c);
    }
    return true;
  };
  if (!fill(base, 0, 8) || !fill(extension, 8, 3)) return false;
  *out = fcb;
  return true;
}

std::string upper_case(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = upper_ascii(c);
  return upper;
}

// Both arguments must hold at least 11 characters. A "?" also matches a fill blank, so "A?.TXT"
// finds "A.TXT".
bool fcb_match(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// The name as DIR shows it: the blanks that fill each part dropped, a dot only before an extension.
std::string display_name(std::string_view fcb) {
  auto without_fill = [](std::string_view part) {
    return part.substr(0, part.find_last_not_of(' ') + 1);
  };
  std::string name(without_fill(fcb.substr(0, 8)));
  std::string_view extension = without_fill(fcb.substr(8, 3));
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

// Walks the directory from the entry after the last one found to the next entry that matches.
DosResult find_entry(DosFindData& found) {
  DIR* dir = opendir(found.search_directory.c_str());
  if (!dir) return failure(dos_error::path_not_found);
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  // Directory order on the host is arbitrary; byte order makes repeated searches agree.
  std::sort(names.begin(), names.end());
  while (found.search_index < names.size()) {
    // The index moves on before any test, so a skipped entry is not looked at again and the next
    // call resumes behind the one returned here.
    const std::string& host_name = names[found.search_index++];
    std::string fcb;
    bool has_fcb_form = fcb_form(host_name, false, &fcb);
    // A wildcard search compares 8.3 forms and passes over names that have none. A search for one
    // name compares the host name itself, so it can reach those too.
    if (found.search_wildcards ? !has_fcb_form || !fcb_match(found.search_pattern, fcb)
                               : !same_dos_name(host_name, found.search_pattern))
      continue;
    struct stat info;
    std::string path = found.search_directory + "/" + host_name;
    // An entry that vanished since the listing, or a link whose target is missing, is passed over
    // without ending the search.
    if (stat(path.c_str(), &info) != 0) continue;
    std::uint8_t attribute =
        S_ISDIR(info.st_mode) ? file_attribute::directory : file_attribute::archive;
    if (access(path.c_str(), W_OK) != 0) attribute |= file_attribute::read_only;
    // Directories appear only when the mask asks for them. The other mask bits do not filter: a
    // read-only file is returned whatever the mask says.
    if ((attribute & file_attribute::directory) && !(found.search_mask & file_attribute::directory))
      continue;
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    found.attribute = attribute;
    // Seconds are stored in steps of two to fit five bits: 13:45:30 packs as 13 << 11 | 45 << 5 |
    // 15, which is 28079.
    found.time =
        static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    // The year field counts from 1980 and cannot be negative, so an earlier year is stored as 0
    // with month and day kept. 15 March 2024 packs as 44 << 9 | 3 << 5 | 15, which is 22639.
    int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
    found.date = static_cast<std::uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    found.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint32_t>(info.st_size);
    // A name found without an 8.3 form is given whole in upper case, as there is no shorter form
    // to show.
    found.name = has_fcb_form ? display_name(fcb) : upper_case(host_name);
    return success();
  }
  return failure(dos_error::no_more_files);
}

DosResult create_file(std::string_view name, std::uint8_t attribute, int exclusive) {
  HostPath path = mapped(name);
  if (path.path.empty()) return failure(dos_error::path_not_found);
  if (lowest_free_slot() < 0) return failure(dos_error::too_many_open_files);
  mode_t permissions = (attribute & file_attribute::read_only) ? 0444 : 0666;
  int fd =
      open(path.path.c_str(), O_RDWR | O_CREAT | exclusive | O_NOCTTY | O_CLOEXEC, permissions);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return failure(dos_error::path_not_found, errno);
    if (errno == EEXIST) return failure(dos_error::file_exists);
    return failure_from_errno();
  }
  return take_slot(fd);
}

}  // namespace

// ENOENT alone cannot tell a missing file from a missing directory, so callers that hold the
// mapped path use not_found_error instead. Likewise EEXIST is "access denied" here, which suits
// renaming, while create_file answers it with its own code.
std::uint16_t dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ENOSPC:
      return dos_error::access_denied;
    case EBADF:
      return dos_error::invalid_handle;
    case ENOMEM:
      return dos_error::insufficient_memory;
    case EXDEV:
      return dos_error::not_same_device;
    case EAGAIN:
      return dos_error::lock_violation;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case ENOLCK:
      return dos_error::invalid_function;
    default:
      return dos_error::general_failure;
  }
}

const HostFailure& dos_last_failure() {
  return calls().last_failure;
}

std::string dos_host_path(std::uint16_t handle) {
  return valid(handle) ? host_path_of_descriptor(files_state().fd[handle]) : "";
}

void dos_files_init() {
  for (int h = 0; h < handle_table_size; ++h)
    if (files_state().fd[h] > 2) close(files_state().fd[h]);
  files_state() = DosFilesState{};
}

DosResult dos_create(std::string_view name, std::uint8_t attribute) {
  return create_file(name, attribute, O_TRUNC);
}

DosResult dos_create_new(std::string_view name, std::uint8_t attribute) {
  return create_file(name, attribute, O_EXCL);
}

DosResult dos_open(std::string_view name, std::uint8_t mode) {
  int flags;
  switch (mode & 0x07) {
    case open_mode::read:
      flags = O_RDONLY;
      break;
    case open_mode::write:
      flags = O_WRONLY;
      break;
    case open_mode::read_write:
      flags = O_RDWR;
      break;
    default:
      return failure(dos_error::invalid_access);
  }
  if (((mode >> 4) & 0x07) > 4) return failure(dos_error::invalid_access);
  // Sharing modes are not enforced: every open behaves as deny-none. The system opens every file
  // that other nodes use deny-none, and nothing it runs asks for a deny mode, so refusing opens
  // could only add sharing retries, never keep two users of a file apart.
  // No handle is inherited, whatever the mode says: a program started by dos_exec is a host
  // program that knows nothing of DOS handles, and must not get the files of the one that ran it.
  flags |= O_CLOEXEC;
  HostPath path = mapped(name);
  if (path.path.empty()) return failure(dos_error::path_not_found);
  if (lowest_free_slot() < 0) return failure(dos_error::too_many_open_files);
  int fd = open(path.path.c_str(), flags | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return failure(not_found_error(path), errno);
    return failure_from_errno();
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return failure(dos_error::access_denied, EISDIR);
  }
  return take_slot(fd);
}

DosResult dos_close(std::uint16_t handle) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = files_state().fd[handle];
  files_state().fd[handle] = free_slot;
  if (fd > 2) close(fd);
  return success();
}

DosResult dos_read(std::uint16_t handle, void* buffer, std::uint16_t count) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = descriptor(handle);
  if (fd == null_device) return success(0);
  ssize_t n;
  do n = read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) return transfer_failure_from_errno();
  return success(static_cast<std::uint32_t>(n));
}

DosResult dos_write(std::uint16_t handle, const void* buffer, std::uint16_t count) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = descriptor(handle);
  if (fd == null_device) return success(count);
  if (count == 0) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && ftruncate(fd, here) != 0 && errno != EINVAL)
      return transfer_failure_from_errno();
    return success(0);
  }
  const char* bytes = static_cast<const char*>(buffer);
  std::uint16_t written = 0;
  while (written < count) {
    ssize_t n = write(fd, bytes + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
      record_failure(errno);  // a short count, but the sysop is to hear why
      break;
    }
    if (n < 0) {
      if (written > 0) break;
      return transfer_failure_from_errno();
    }
    if (n == 0) break;
    written = static_cast<std::uint16_t>(written + n);
  }
  return success(written);
}

DosResult dos_delete(std::string_view name) {
  HostPath path = mapped(name);
  if (path.path.empty()) return failure(dos_error::path_not_found);
  struct stat info;
  if (lstat(path.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return failure(dos_error::access_denied);
  if (unlink(path.path.c_str()) != 0) {
    if (errno == ENOENT) return failure(not_found_error(path), errno);
    return failure_from_errno();
  }
  return success();
}

DosResult dos_seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  if (method > seek_from::end) return failure(dos_error::invalid_function);
  int fd = descriptor(handle);
  if (fd == null_device) return success(0);
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t position = lseek(fd, offset, whence[method]);
  if (position < 0) {
    if (errno == ESPIPE) return success(0);  // devices have no position
    return failure_from_errno();
  }
  return success(static_cast<std::uint32_t>(position));
}

DosResult dos_duplicate(std::uint16_t handle) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = files_state().fd[handle];
  if (lowest_free_slot() < 0) return failure(dos_error::too_many_open_files);
  if (fd == null_device) return take_slot(null_device);
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return failure_from_errno();
  return take_slot(copy);
}

DosResult dos_rename(std::string_view old_name, std::string_view new_name) {
  HostPath from = map_dos_path(old_name);
  HostPath to = map_dos_path(new_name);
  if (from.path.empty() || to.path.empty()) return failure(dos_error::path_not_found);
  // The host refuses an existing target within the rename itself, and its EEXIST becomes "access
  // denied".
  if (renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) == 0)
    return success();
  if (errno == EINVAL) {
    // A file system without no-replace renames: check, then rename.
    struct stat info;
    if (lstat(to.path.c_str(), &info) == 0) return failure(dos_error::access_denied);
    if (rename(from.path.c_str(), to.path.c_str()) == 0) return success();
  }
  // Either side may be missing. If the old name still exists, the directory of the new name is
  // what was not found.
  if (errno == ENOENT) {
    struct stat info;
    if (lstat(from.path.c_str(), &info) != 0) return failure(not_found_error(from));
    return failure(dos_error::path_not_found);
  }
  return failure_from_errno();
}

DosResult dos_replace(std::string_view new_file, std::string_view old_name) {
  HostPath from = map_dos_path(new_file);
  HostPath to = map_dos_path(old_name);
  if (from.path.empty() || to.path.empty()) return failure(dos_error::path_not_found);
  struct stat old;
  // When the old name does not exist, there is no mode or owner to copy and the new file simply
  // takes the name.
  if (stat(to.path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return failure(dos_error::access_denied);
    // Only root may give a file away; anyone else's new file stays their own.
    if (chown(from.path.c_str(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
      return failure_from_errno();
    // The mode follows the owner because changing the owner can clear the set-user and set-group
    // bits. Both come before the rename, so the file is never seen under the old name with the
    // wrong mode.
    if (chmod(from.path.c_str(), old.st_mode & 07777) != 0) return failure_from_errno();
  }
  if (rename(from.path.c_str(), to.path.c_str()) != 0) return failure_from_errno();
  return success();
}

DosResult dos_commit(std::uint16_t handle) {
  if (!valid(handle)) return failure(dos_error::invalid_handle);
  int fd = descriptor(handle);
  // Devices have nothing to commit; DOS answers success for them.
  if (fd < 0 || fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS) return success();
  return failure_from_errno();
}

bool dos_is_device(std::uint16_t handle) {
  if (!valid(handle)) return true;
  struct stat info;
  int fd = files_state().fd[handle];
  const bool device = fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  // Whoever asks refuses the device as a file, so the sysop is to hear why; the name is the one
  // the handle was opened under.
  if (device) {
    calls().fd = fd;
    record_failure(0);
    calls().last_failure.reason = "a device, not a file";
  }
  return device;
}

bool dos_same_file(std::uint16_t first, std::uint16_t second) {
  if (!valid(first) || !valid(second)) return false;
  struct stat a, b;
  int fd_a = files_state().fd[first], fd_b = files_state().fd[second];
  return fd_a >= 0 && fd_b >= 0 && fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Region locks are open file description (OFD) locks, not POSIX record locks. A POSIX lock
// belongs to the process: any close of any descriptor of the file by the process releases all
// its locks on it, and the process's threads share them, so one thread cannot hold a region
// against another. An OFD lock belongs to the open file description it was taken through, as a
// DOS lock belongs to the handle: it goes only with the last close of that description (a
// duplicated handle shares it), and two opens of one file exclude each other, in one thread or
// in two. Over NFS the client takes an OFD lock on the server as a byte-range lock (NLM, or
// NFSv4's own), as it does a POSIX one; such a lock can be lost when the server gives up on the
// client, and then reads and writes of the file fail with EIO until it is closed.
DosResult dos_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return lock_call(handle, offset, length, F_WRLCK, F_OFD_SETLK);
}

DosResult dos_unlock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return lock_call(handle, offset, length, F_UNLCK, F_OFD_SETLK);
}

DosResult dos_lock_wait(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  DosResult r = dos_lock(handle, offset, length);
  const LockWaitHooks& hooks = lock_wait_hooks();
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  while (r.carry && r.ax == dos_error::lock_violation) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!told && waited >= lock_report_time) {
      told = true;
      host_log_lock_wait(files_state().fd[handle], offset, length,
                         static_cast<int>(lock_report_time.count()));
    }
    if (hooks.give_up && hooks.give_up(static_cast<int>(
                             std::chrono::duration_cast<std::chrono::seconds>(waited).count()))) {
      return r;
    }
    if (hooks.release) hooks.release();
    r = lock_call(handle, offset, length, F_WRLCK, F_OFD_SETLKW);
    if (hooks.acquire) hooks.acquire();
  }
  return r;
}

void dos_set_lock_wait_hooks(void (*release)(), void (*acquire)()) {
  lock_wait_hooks().release = release;
  lock_wait_hooks().acquire = acquire;
}

void dos_set_lock_wait_give_up(bool (*give_up)(int seconds_waited)) {
  lock_wait_hooks().give_up = give_up;
}

DosResult dos_find_first(std::string_view pattern, std::uint8_t attribute_mask,
                         DosFindData& found) {
  // Cuts the pattern at a NUL, so a fixed-size buffer may be passed whole.
  pattern = pattern.substr(0, pattern.find('\0'));
  std::size_t separator = pattern.find_last_of("\\/");
  std::string directory;
  std::string_view file_pattern;
  if (separator == std::string_view::npos) {
    bool has_drive = pattern.size() >= 2 && pattern[1] == ':';
    // "C:*.TXT" has no separator, so it searches "C:.", the current directory of that drive, for
    // "*.TXT".
    directory = has_drive ? std::string(pattern.substr(0, 2)) + "." : ".";
    file_pattern = has_drive ? pattern.substr(2) : pattern;
  } else {
    // Keeps the separator, since "C:\*.*" must search the root "C:\" and not "C:", which is the
    // drive's current directory.
    directory = std::string(pattern.substr(0, separator + 1));
    file_pattern = pattern.substr(separator + 1);
  }
  HostPath host = map_dos_path(directory);
  if (host.path.empty() || !host.directory_found) return failure(dos_error::path_not_found);
  struct stat info;
  if (stat(host.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return failure(dos_error::path_not_found);
  // Clears the index and the last entry from an earlier search, so a block can be reused.
  found = DosFindData{};
  found.search_directory = host.path;
  found.search_mask = attribute_mask;
  // A name without wildcards finds the entry the same name opens, long host names included.
  found.search_wildcards = file_pattern.find_first_of("?*") != std::string_view::npos;
  if (!found.search_wildcards) {
    found.search_pattern = file_pattern;
  } else if (!fcb_form(file_pattern, true, &found.search_pattern)) {
    return failure(dos_error::file_not_found);
  }
  return find_entry(found);
}

DosResult dos_find_next(DosFindData& found) {
  // A block that no find-first has filled has no directory, and is answered as a finished search.
  if (found.search_directory.empty()) return failure(dos_error::no_more_files);
  return find_entry(found);
}

DosResult dos_get_current_directory(std::uint8_t drive, std::string& directory) {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) return failure_from_errno();
  std::string below;
  std::uint8_t current = drive_of_host_directory(buffer, &below);
  // A working directory outside the mapped drives counts as C:, number 3. As 3 then differs from
  // the current number 0, the path is cleared below and the answer is the root.
  if (drive == 0) drive = current == 0 ? 3 : current;
  if (drive_root(drive).empty()) return failure(dos_error::invalid_drive);
  // A drive the process is not in is at its root.
  if (drive != current) below.clear();
  for (char& c : below)
    if (c == '/') c = '\\';
  directory = below;
  return success(0x0100);
}

DosResult dos_set_current_directory(std::string_view name) {
  HostPath path = map_dos_path(name);
  // Changes the working directory of the whole host process. The current drive is worked out from
  // that directory, so a path on another drive changes the drive as well.
  if (path.path.empty() || chdir(path.path.c_str()) != 0) return failure(dos_error::path_not_found);
  return success();
}

std::uint8_t dos_current_drive() {
  char buffer[4096];
  std::uint8_t drive = getcwd(buffer, sizeof buffer) ? drive_of_host_directory(buffer, nullptr) : 0;
  // Turns the count from 1 into one from 0: C: is 3 there and 2 here. An unreadable or unmapped
  // working directory also answers C:.
  return static_cast<std::uint8_t>((drive == 0 ? 3 : drive) - 1);
}

DosResult dos_version() {
  return success(0x0005);  // 5.00
}

}  // namespace platform
