#include "volpix/node_table.h"

#include <cstdio>
#include <string_view>

#include "platform/cp437.h"
#include "util/text.h"

namespace volpix {
namespace {

using nodefiles::NodeActivityFields;
using nodefiles::UsernetFields;

// A fixed USERNET.DAT field or listing text as shown: NULs read as blanks, trailing blanks go.
std::string trimmed(std::string_view field) {
  util::Text text(field);
  util::replace_all(std::string_view("\0", 1), " ", text);
  util::trim_spaces(text);
  return std::string(text);
}

// A control code would move the sysop's cursor or end a JSON string: a table shows it as a
// blank, JSON as its escape.
std::string utf8(std::string_view bytes, bool json) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7f) {
      if (!json) {
        out += ' ';
        continue;
      }
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (json && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += platform::cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return out;
}

// Left-aligned in width columns of the terminal; a longer text stays whole.
std::string column(std::string_view bytes, std::size_t width) {
  std::string text = utf8(bytes, false);
  if (bytes.size() < width) text.append(width - bytes.size(), ' ');
  return text + "  ";
}

struct RowTexts {
  std::string status, activity, name, city, time_on, door;
};

RowTexts texts(const NodeTableRow& row) {
  const char status = static_cast<char>(row.user.get(UsernetFields::status));
  return {std::string(1, status),
          trimmed(nodefiles::activity_text(static_cast<std::uint8_t>(status))),
          trimmed(row.user.get(UsernetFields::name)),
          trimmed(row.user.get(UsernetFields::city)),
          std::string(row.activity.get(NodeActivityFields::time_on)),
          std::string(row.activity.get(NodeActivityFields::door))};
}

}  // namespace

std::string node_table_text(std::span<const NodeTableRow> rows) {
  std::string out =
      "Node  Activity              Name                       City                      "
      "Time On           Door\n";
  for (const NodeTableRow& row : rows) {
    const RowTexts t = texts(row);
    std::string line = column(std::to_string(row.node), 4) + column(t.activity, 20) +
                       column(t.name, 25) + column(t.city, 24) + column(t.time_on, 16) +
                       utf8(t.door, false);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string node_table_json(std::span<const NodeTableRow> rows) {
  std::string out = "[";
  for (const NodeTableRow& row : rows) {
    const RowTexts t = texts(row);
    const auto field = [](std::string_view key, std::string_view value) {
      return ", \"" + std::string(key) + "\": \"" + utf8(value, true) + "\"";
    };
    if (out.size() > 1) out += ",";
    out += "\n  {\"node\": " + std::to_string(row.node) + field("status", t.status) +
           field("activity", t.activity) + field("name", t.name) + field("city", t.city) +
           field("time_on", t.time_on) + field("door", t.door) + "}";
  }
  out += rows.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace volpix
