// Fixed-size records of a file that the other nodes have open at the same time: opened deny-none,
// each record read and written under a lock on exactly its bytes, writes flushed every fifth
// write. Failures are silent and leave the file record as it was; a file record without a handle
// makes every operation do nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/bounded_string.h"

namespace nodefiles {

struct SharedRecordFile {
  std::uint16_t handle = 0;  // 0: no file open
  std::uint16_t record_size = 0;
  std::int32_t position = 0;  // offset of the next read or write, equal to the DOS file pointer
  util::BoundedString<79> file_name;
  std::uint8_t writes_since_flush = 0;
  std::uint8_t flush_interval = 5;
  bool created = false;  // the last open made the file: it did not exist before
};

// How a flush reaches the disk.
namespace flush {
inline constexpr std::uint8_t commit = 1;     // DOS commit file
inline constexpr std::uint8_t duplicate = 2;  // duplicate the handle, close the duplicate
inline constexpr std::uint8_t reopen = 3;     // close the file and open it again
}  // namespace flush

struct SharedFilesState {
  std::uint8_t flush_method = flush::commit;
};
const SharedFilesState& shared_files();
void shared_files_init();
// One of the flush methods above, for every file from here on.
void set_flush_method(std::uint8_t method);

// Opens an existing file, or creates it empty (never truncating one that appears meanwhile);
// false when neither works or the name is a device.
bool shared_open(SharedRecordFile& file, std::string_view name, std::uint16_t record_size);
// Opens an existing file for reading only, deny-none, for a reader that never writes it (so a
// file it may not write serves); false when it cannot or the name is a device. Never creates it.
bool shared_open_read(SharedRecordFile& file, std::string_view name, std::uint16_t record_size);
// Creates the file, or truncates it to 0 bytes; a device is not kept open.
void shared_create(SharedRecordFile& file, std::string_view name, std::uint16_t record_size);
// One record at `position` into the buffer; what the file does not hold reads as zero bytes.
void shared_read(SharedRecordFile& file, std::span<std::uint8_t> buffer);
void shared_write(SharedRecordFile& file, std::span<const std::uint8_t> buffer);
void shared_seek(SharedRecordFile& file, std::int32_t offset);
void shared_close(SharedRecordFile& file);
void shared_delete(std::string_view name);
void shared_flush(SharedRecordFile& file);
// Waits for the region as long as the lock wait's give-up hook lets it (platform/dos_files.h);
// false when the wait was given up. A read or write whose wait was given up passes the record
// over: the file's record is not touched, a record read is zeros, and the position moves on.
bool shared_lock(SharedRecordFile& file, std::int32_t offset, std::int32_t length);
void shared_unlock(SharedRecordFile& file, std::int32_t offset, std::int32_t length);
std::int32_t shared_size(SharedRecordFile& file);
std::int32_t shared_count(SharedRecordFile& file);
std::int32_t shared_current(const SharedRecordFile& file);

}  // namespace nodefiles
