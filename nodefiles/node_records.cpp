#include "nodefiles/node_records.h"

#include "nodefiles/counted_text.h"
#include "util/text.h"

namespace nodefiles {
namespace {

template <std::size_t Offset, std::size_t Max>
std::span<std::uint8_t, Max + 1> counted_field(
    std::array<std::uint8_t, NodeActivityRecord::size>& bytes) {
  static_assert(Offset + Max + 1 <= NodeActivityRecord::size);
  return std::span<std::uint8_t, Max + 1>(bytes.data() + Offset, Max + 1);
}

template <std::size_t Offset, std::size_t Max>
std::span<const std::uint8_t, Max + 1> counted_field(
    const std::array<std::uint8_t, NodeActivityRecord::size>& bytes) {
  static_assert(Offset + Max + 1 <= NodeActivityRecord::size);
  return std::span<const std::uint8_t, Max + 1>(bytes.data() + Offset, Max + 1);
}

}  // namespace

void UsernetRecord::set_node(std::string_view text) {
  util::put_field(std::span(bytes).subspan(node_offset, node_width), text, node_width);
}
void UsernetRecord::set_name(std::string_view text) {
  util::put_field(std::span(bytes).subspan(name_offset, name_width), text, name_width);
}
void UsernetRecord::set_city(std::string_view text) {
  util::put_field(std::span(bytes).subspan(city_offset, city_width), text, city_width);
}

std::string_view activity_text(std::uint8_t status) {
  switch (status) {
    case ' ':
      return "No Caller This Node   ";
    case 'A':
      return "Available for CHAT    ";
    case 'D':
      return "Out of code in DOS    ";
    case 'E':
      return "Entering a message    ";
    case 'G':
      return "Chatting with GROUP   ";
    case 'L':
      return "Auto-Logoff pending   ";
    case 'O':
      return "Logging into system   ";
    case 'P':
      return "Paging the SysOp      ";
    case 'R':
      return "Chat request sent     ";
    case 'T':
      return "Transferring a file   ";
    case 'U':
      return "Unavailable for CHAT  ";
    default:
      return "Chatting/Waiting      ";
  }
}

util::BoundedString<NodeActivityRecord::name_max> NodeActivityRecord::name() const {
  return read_counted_text<name_max>(counted_field<name_offset, name_max>(bytes));
}
util::BoundedString<NodeActivityRecord::city_max> NodeActivityRecord::city() const {
  return read_counted_text<city_max>(counted_field<city_offset, city_max>(bytes));
}
util::BoundedString<NodeActivityRecord::door_max> NodeActivityRecord::door() const {
  return read_counted_text<door_max>(counted_field<door_offset, door_max>(bytes));
}
util::BoundedString<NodeActivityRecord::time_on_max> NodeActivityRecord::time_on() const {
  return read_counted_text<time_on_max>(counted_field<time_on_offset, time_on_max>(bytes));
}

void NodeActivityRecord::set_name(std::string_view text) {
  write_counted_text<name_max>(counted_field<name_offset, name_max>(bytes), text);
}
void NodeActivityRecord::set_city(std::string_view text) {
  write_counted_text<city_max>(counted_field<city_offset, city_max>(bytes), text);
}
void NodeActivityRecord::set_door(std::string_view text) {
  write_counted_text<door_max>(counted_field<door_offset, door_max>(bytes), text);
}
void NodeActivityRecord::set_time_on(std::string_view text) {
  write_counted_text<time_on_max>(counted_field<time_on_offset, time_on_max>(bytes), text);
}

}  // namespace nodefiles
