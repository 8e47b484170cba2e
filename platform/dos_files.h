// The DOS file and directory services (interrupt 21h) on the host. Each call answers the way DOS
// with file sharing loaded would, except that sharing modes are not enforced: on failure the carry
// flag is set and AX holds the DOS error code; on success AX (and DX for the high word of a seek)
// hold the result. Handles are DOS handle numbers: 0 to 4 are the standard devices, files get 5
// upwards, 20 per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_log.h"

namespace platform {

// DOS error codes as the toolkit sees them.
namespace dos_error {
inline constexpr std::uint16_t invalid_function = 1;  // also: file sharing (locks) not available
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t too_many_open_files = 4;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t insufficient_memory = 8;
inline constexpr std::uint16_t invalid_block = 9;  // a memory block address
inline constexpr std::uint16_t invalid_access = 12;
inline constexpr std::uint16_t invalid_drive = 15;
inline constexpr std::uint16_t remove_current_directory = 16;
inline constexpr std::uint16_t not_same_device = 17;
inline constexpr std::uint16_t no_more_files = 18;
inline constexpr std::uint16_t general_failure = 31;
inline constexpr std::uint16_t sharing_violation = 32;
inline constexpr std::uint16_t lock_violation = 33;
inline constexpr std::uint16_t disk_full = 39;  // a write found no room
inline constexpr std::uint16_t file_exists = 80;
}  // namespace dos_error

// Register results of one DOS call.
struct DosResult {
  bool carry = false;    // set when the call failed
  std::uint16_t ax = 0;  // result, or the DOS error code when carry is set
  std::uint16_t dx = 0;  // high word of a 32-bit result (file positions)

  bool ok() const { return !carry; }
  std::uint32_t dx_ax() const { return (std::uint32_t{dx} << 16) | ax; }
};

// Open mode byte of function 3Dh: access in bits 0-2, sharing in bits 4-6, bit 7 = not inherited
// (on the host no handle is inherited anyway).
namespace open_mode {
inline constexpr std::uint8_t read = 0x00;
inline constexpr std::uint8_t write = 0x01;
inline constexpr std::uint8_t read_write = 0x02;
inline constexpr std::uint8_t deny_all = 0x10;
inline constexpr std::uint8_t deny_write = 0x20;
inline constexpr std::uint8_t deny_read = 0x30;
inline constexpr std::uint8_t deny_none = 0x40;
inline constexpr std::uint8_t no_inherit = 0x80;
}  // namespace open_mode

// Seek methods of function 42h.
namespace seek_from {
inline constexpr std::uint8_t start = 0;
inline constexpr std::uint8_t current = 1;
inline constexpr std::uint8_t end = 2;
}  // namespace seek_from

// File attribute bits (create, find-first masks and results).
namespace file_attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volume_label = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
}  // namespace file_attribute

// Standard device handles.
inline constexpr std::uint16_t stdin_handle = 0;
inline constexpr std::uint16_t stdout_handle = 1;
inline constexpr std::uint16_t stderr_handle = 2;
inline constexpr std::uint16_t aux_handle = 3;
inline constexpr std::uint16_t printer_handle = 4;
inline constexpr std::uint16_t handle_table_size = 20;

// Returns the handle table to its state at program start (only the standard devices open);
// files still open are closed.
void dos_files_init();

// The host's side of the last call that failed, or of the last write a full disk cut short.
const HostFailure& dos_last_failure();

// The host path of an open handle, as the host tells it now.
std::string dos_host_path(std::uint16_t handle);

// The DOS error code for a host errno value.
std::uint16_t dos_error_from_errno(int host_errno);

DosResult dos_create(std::string_view name, std::uint8_t attribute);          // 3Ch
DosResult dos_open(std::string_view name, std::uint8_t mode);                 // 3Dh
DosResult dos_close(std::uint16_t handle);                                    // 3Eh
DosResult dos_read(std::uint16_t handle, void* buffer, std::uint16_t count);  // 3Fh
// Writing 0 bytes sets the file's size to the current position. A full disk gives a short
// count with carry clear, as DOS does.
DosResult dos_write(std::uint16_t handle, const void* buffer, std::uint16_t count);  // 40h
DosResult dos_delete(std::string_view name);                                         // 41h
DosResult dos_seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset);  // 42h
DosResult dos_duplicate(std::uint16_t handle);                                       // 45h
DosResult dos_rename(std::string_view old_name, std::string_view new_name);          // 56h
// Puts a file in the place of another in one step, which 56h cannot: at every moment the name
// holds the old file or the new one, whole. The new file takes the old one's mode, and its owner
// where the process may give it away. A name that holds a device or a directory is refused.
DosResult dos_replace(std::string_view new_file, std::string_view old_name);
// Creates a file that must not exist yet (5Bh); an existing one answers 80.
DosResult dos_create_new(std::string_view name, std::uint8_t attribute);
DosResult dos_commit(std::uint16_t handle);  // 68h

// The device bit of IOCTL get device information (4400h): set for a device, clear for a disk
// file. On the host anything that is not a regular file is a device, and so is a handle that
// cannot be asked.
bool dos_is_device(std::uint16_t handle);
// Whether two handles are open on one file (the same device and inode): DOS cannot tell, but two
// names of one file must not be taken for two files.
bool dos_same_file(std::uint16_t first, std::uint16_t second);

// Region locks (5Ch, subfunction 0 locks, 1 unlocks). A region another handle holds answers 33;
// a file system without locks answers 1.
DosResult dos_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
DosResult dos_unlock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// Locks the region, sleeping until whoever holds it lets go: what a caller that repeats 5Ch
// until it succeeds gets, without spending the wait on the CPU. A wait that lasts 5 seconds is
// told to the sysop with who holds the region. Fails with 33 when the give-up hook ends it.
DosResult dos_lock_wait(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// A wait for another handle's lock gives up the CPU lock meanwhile, as any wait does; the lock's
// owner installs these. Either may be null.
void dos_set_lock_wait_hooks(void (*release)(), void (*acquire)());
// Asked, with the CPU lock held, before the wait and at least once a second during it (and after
// a signal): true ends the wait unlocked. Null (the default) waits for as long as it takes.
void dos_set_lock_wait_give_up(bool (*give_up)(int seconds_waited));

// Directory search (4Eh/4Fh). The block plays the part of the DTA: the search state and the
// entry found last.
struct DosFindData {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;  // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // DOS packed date: (year - 1980) << 9 | month << 5 | day
  std::uint32_t size = 0;
  std::string name;  // 8.3 name in upper case, at most 12 characters

  // Search state, not for callers.
  std::string search_directory;   // host directory
  std::string search_pattern;     // FCB form (8 + 3 characters, '?' for wildcards), or a name
  bool search_wildcards = false;  // false: the pattern is one name, matched without regard to case
  std::uint8_t search_mask = 0;
  std::uint32_t search_index = 0;
};
DosResult dos_find_first(std::string_view pattern, std::uint8_t attribute_mask,
                         DosFindData& found);  // 4Eh
DosResult dos_find_next(DosFindData& found);   // 4Fh

// Current directory and drive (47h, 3Bh, 19h). Drive 0 = default, 1 = A:, 2 = B:, ...
// The directory is given without drive and leading backslash, components joined by backslashes.
DosResult dos_get_current_directory(std::uint8_t drive, std::string& directory);
DosResult dos_set_current_directory(std::string_view name);
std::uint8_t dos_current_drive();  // 0 = A:, 2 = C:

// DOS version (30h): major in the low byte of AX, minor in the high byte; always 3 or later.
DosResult dos_version();

}  // namespace platform
