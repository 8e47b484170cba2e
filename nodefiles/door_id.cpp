#include "nodefiles/door_id.h"

#include <cstdint>

#include "platform/dos_files.h"
#include "util/text.h"

namespace nodefiles {
namespace {

constexpr char end_of_file_mark = 26;  // Ctrl-Z ends a DOS text file

// Lines of a DOS text file read through a small buffer: a line ends at CR, LF or CR LF; a longer
// line keeps its first 255 characters and the rest of it is skipped.
class TextLines {
 public:
  explicit TextLines(std::uint16_t handle) : handle_(handle) {}

  bool failed() const { return failed_; }

  bool at_end() {
    int c = peek();
    return c < 0 || c == end_of_file_mark;
  }

  util::Text next_line() {
    util::Text line;
    for (int c = peek(); c >= 0 && c != end_of_file_mark; c = peek()) {
      ++next_;
      if (c == '\r') {
        if (peek() == '\n') ++next_;
        break;
      }
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    return line;
  }

 private:
  // The next byte, or -1 at the end of the file (or after a read error).
  int peek() {
    if (next_ == filled_) {
      if (failed_) return -1;
      platform::DosResult r = platform::dos_read(handle_, buffer_, sizeof buffer_);
      if (!r.ok()) failed_ = true;
      next_ = 0;
      filled_ = r.ok() ? r.ax : 0;
      if (filled_ == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[next_]);
  }

  std::uint16_t handle_;
  char buffer_[512];
  std::uint16_t next_ = 0, filled_ = 0;
  bool failed_ = false;
};

}  // namespace

DoorIdLookup find_door_name(std::string_view doorid_file, std::string_view door_identifier,
                            util::BoundedString<door_name_max>& door_name) {
  door_name.clear();
  util::Text key(door_identifier);
  util::upper_text(key);
  platform::DosResult opened =
      platform::dos_open(doorid_file.substr(0, 255), platform::open_mode::read);
  if (!opened.ok()) return DoorIdLookup::unreadable;
  // A device is no list of doors, and one that never ends would hold the run for good.
  if (platform::dos_is_device(opened.ax)) {
    platform::dos_close(opened.ax);
    return DoorIdLookup::unreadable;
  }
  TextLines lines(opened.ax);
  DoorIdLookup result = DoorIdLookup::not_found;
  while (!lines.at_end()) {
    util::Text identifier = lines.next_line();
    util::Text name = lines.next_line();
    if (lines.failed()) break;
    util::upper_text(identifier);
    if (identifier == key) {
      door_name = name;
      result = DoorIdLookup::found;
      break;
    }
  }
  if (lines.failed()) {
    door_name.clear();
    result = DoorIdLookup::read_error;
  }
  platform::dos_close(opened.ax);
  return result;
}

}  // namespace nodefiles
