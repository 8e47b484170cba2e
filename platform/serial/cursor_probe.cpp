/*
 * Tells a UTF-8 terminal from a CP437 one by how far the cursor moves over a two-byte character
 * sent between two position queries. Replies come in through take, which holds back possible
 * reports and passes other bytes on as keys in order. The stored positions then give the charset
 * and the text that wipes the probe.
 */
#include "platform/serial/cursor_probe.h"

#include <algorithm>
#include <string>

namespace platform {

namespace {

constexpr std::string_view probe = "\x1b[6n\xc3\xa9\x1b[6n";
// "ESC [ 999 ; 999 R" at the most: anything longer is no report.
constexpr std::size_t longest_report = 10;

// Whether the bytes can begin a report "ESC [ digits ; digits R".
bool report_prefix(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > longest_report) return false;
  int separators = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (i == 0) {
      if (byte != 0x1b) return false;
    } else if (i == 1) {
      if (byte != '[') return false;
    } else if (byte == ';') {
      // Neither number may be empty, so end_report has digits for std::stoi, at most six in all.
      if (++separators > 1 || bytes[i - 1] == '[') return false;
    } else if (byte == 'R') {
      if (i != bytes.size() - 1 || separators != 1 || bytes[i - 1] == ';') return false;
    } else if (byte < '0' || byte > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view CursorProbe::query() {
  return probe;
}

void CursorProbe::take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys) {
  for (const std::uint8_t byte : bytes) take_byte(byte, keys);
}

void CursorProbe::take_byte(std::uint8_t byte, std::vector<std::uint8_t>& keys) {
  if (held_.empty() && (byte != 0x1b || answered())) {
    keys.push_back(byte);
    return;
  }
  held_.push_back(byte);
  if (!report_prefix(held_)) {
    // Not a report: what was held are keys (an Esc, an arrow key), and the byte starts afresh.
    held_.pop_back();
    keys.insert(keys.end(), held_.begin(), held_.end());
    held_.clear();
    // Recurses only once: with held_ empty, the byte becomes a key or, as Esc, a valid one-byte
    // prefix.
    take_byte(byte, keys);
    return;
  }
  if (byte == 'R') end_report();
}

void CursorProbe::end_report() {
  const std::string text(held_.begin() + 2, held_.end() - 1);
  const std::size_t separator = text.find(';');
  rows_[reports_] = std::stoi(text.substr(0, separator));
  columns_[reports_] = std::stoi(text.substr(separator + 1));
  ++reports_;
  held_.clear();
}

// A lone Esc looks like the start of a report and stays held until this call.
void CursorProbe::finish(std::vector<std::uint8_t>& keys) {
  keys.insert(keys.end(), held_.begin(), held_.end());
  held_.clear();
}

// Columns 1 then 2 give UTF-8; 1 then 3 give CP437, as does a changed row.
LineCharset CursorProbe::charset() const {
  return answered() && rows_[0] == rows_[1] && columns_[1] - columns_[0] == 1 ? LineCharset::utf8
                                                                              : LineCharset::cp437;
}

// One cell gives backspace, space, backspace; without two answers on one row it assumes two cells.
std::string CursorProbe::erase() const {
  std::size_t drawn = 2;
  if (answered() && rows_[0] == rows_[1])
    drawn = static_cast<std::size_t>(std::clamp(columns_[1] - columns_[0], 0, 2));
  return std::string(drawn, '\b') + std::string(drawn, ' ') + std::string(drawn, '\b');
}

}  // namespace platform
