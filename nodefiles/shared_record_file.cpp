#include "nodefiles/shared_record_file.h"

#include <algorithm>
#include <string>

#include "platform/dos_files.h"

namespace nodefiles {
namespace {

SharedFilesState& state() {
  static SharedFilesState instance;
  return instance;
}

// Open mode 42h: read/write, deny none.
constexpr std::uint8_t shared_mode =
    platform::open_mode::read_write | platform::open_mode::deny_none;

void start_record(SharedRecordFile& file, std::string_view name, std::uint16_t record_size) {
  file = SharedRecordFile{};
  file.file_name = name;
  file.record_size = record_size;
}

// A record file is a disk file: a device holds no records and never grows, so a handle on one
// is closed again and the file record keeps no handle.
void keep_disk_file(SharedRecordFile& file, const platform::DosResult& opened) {
  if (!opened.ok()) return;
  if (platform::dos_is_device(opened.ax))
    platform::dos_close(opened.ax);
  else
    file.handle = opened.ax;
}

}  // namespace

const SharedFilesState& shared_files() {
  return state();
}
void shared_files_init() {
  state() = SharedFilesState{};
}

void set_flush_method(std::uint8_t method) {
  state().flush_method = method;
}

void shared_create(SharedRecordFile& file, std::string_view name, std::uint16_t record_size) {
  start_record(file, name, record_size);
  // The file record keeps 79 characters of the name; DOS gets the whole name.
  keep_disk_file(file, platform::dos_create(name.substr(0, 255), 0));
}

bool shared_open(SharedRecordFile& file, std::string_view name, std::uint16_t record_size) {
  start_record(file, name, record_size);
  name = name.substr(0, 255);
  platform::DosResult r = platform::dos_open(name, shared_mode);
  if (!r.ok()) {
    // Another node may create the file at the same moment; its contents must survive.
    r = platform::dos_create_new(name, 0);
    file.created = r.ok();
    if (!r.ok() && r.ax == platform::dos_error::file_exists)
      r = platform::dos_open(name, shared_mode);
  }
  keep_disk_file(file, r);
  return file.handle != 0;
}

bool shared_open_read(SharedRecordFile& file, std::string_view name, std::uint16_t record_size) {
  start_record(file, name, record_size);
  keep_disk_file(file, platform::dos_open(name.substr(0, 255), platform::open_mode::read |
                                                                   platform::open_mode::deny_none));
  return file.handle != 0;
}

bool shared_lock(SharedRecordFile& file, std::int32_t offset, std::int32_t length) {
  if (file.handle == 0) return false;
  // The wait for another node's lock sleeps in the host until the lock is free or the wait is
  // given up; any other failure cannot pass by repeating, and error 1 means the file system has
  // no locks, so the record goes unlocked.
  const platform::DosResult r = platform::dos_lock_wait(
      file.handle, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length));
  return r.ok() || r.ax != platform::dos_error::lock_violation;
}

void shared_unlock(SharedRecordFile& file, std::int32_t offset, std::int32_t length) {
  if (file.handle == 0) return;
  platform::dos_unlock(file.handle, static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(length));
}

// One DOS read or write of the record at `position`, under a lock on the record's bytes.
template <typename Transfer>
void locked_transfer(SharedRecordFile& file, Transfer transfer) {
  std::int32_t at = file.position;
  if (!shared_lock(file, at, file.record_size)) {
    // Passed over: the file's record stays as it was, a read one reads as zeros, and a loop over
    // the records goes on to its end.
    shared_seek(file, at + file.record_size);
    return;
  }
  platform::DosResult r = transfer();
  if (r.ok()) file.position += r.ax;
  shared_unlock(file, at, file.record_size);
}

void shared_read(SharedRecordFile& file, std::span<std::uint8_t> buffer) {
  auto count = static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), file.record_size));
  std::fill(buffer.begin(), buffer.begin() + count, 0);
  if (file.handle == 0) return;
  locked_transfer(file, [&] { return platform::dos_read(file.handle, buffer.data(), count); });
}

void shared_write(SharedRecordFile& file, std::span<const std::uint8_t> buffer) {
  if (file.handle == 0) return;
  auto count = static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), file.record_size));
  locked_transfer(file, [&] { return platform::dos_write(file.handle, buffer.data(), count); });
  if (++file.writes_since_flush == file.flush_interval) {
    shared_flush(file);
    file.writes_since_flush = 0;
  }
}

void shared_seek(SharedRecordFile& file, std::int32_t offset) {
  if (file.handle == 0) return;
  platform::DosResult r = platform::dos_seek(file.handle, platform::seek_from::start, offset);
  if (r.ok()) file.position = static_cast<std::int32_t>(r.dx_ax());
}

std::int32_t shared_size(SharedRecordFile& file) {
  if (file.handle == 0) return 0;
  platform::DosResult r = platform::dos_seek(file.handle, platform::seek_from::end, 0);
  if (!r.ok()) return 0;
  shared_seek(file, file.position);
  return static_cast<std::int32_t>(r.dx_ax());
}

std::int32_t shared_count(SharedRecordFile& file) {
  if (file.record_size == 0) return 0;
  return shared_size(file) / file.record_size;
}

std::int32_t shared_current(const SharedRecordFile& file) {
  if (file.handle == 0 || file.record_size == 0) return 0;
  return file.position / file.record_size;
}

void shared_close(SharedRecordFile& file) {
  if (file.handle == 0) return;
  platform::dos_close(file.handle);
  file.handle = 0;
}

void shared_delete(std::string_view name) {
  // Names reach DOS cut at 255 characters, as every name of the module.
  platform::dos_delete(name.substr(0, 255));
}

void shared_flush(SharedRecordFile& file) {
  if (file.handle == 0) return;
  switch (state().flush_method) {
    case flush::commit:
      platform::dos_commit(file.handle);
      break;
    case flush::duplicate: {
      platform::DosResult copy = platform::dos_duplicate(file.handle);
      if (copy.ok()) platform::dos_close(copy.ax);
      break;
    }
    case flush::reopen: {
      platform::dos_close(file.handle);
      platform::DosResult r = platform::dos_open(file.file_name.view(), shared_mode);
      file.handle = r.ok() ? r.ax : 0;
      shared_seek(file, file.position);
      break;
    }
    default:
      break;
  }
}

}  // namespace nodefiles
