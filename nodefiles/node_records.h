// One node's record in USERNET.DAT (PCBoard's node status) and in VOLPIX.DAT (this system's node
// activity). Node n is record n - 1 of each file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/bounded_string.h"

namespace nodefiles {

// USERNET.DAT: fixed character fields filled out with blanks, no length bytes.
struct UsernetRecord {
  static constexpr std::size_t size = 53;
  static constexpr std::size_t status_offset = 0;
  static constexpr std::size_t node_offset = 2, node_width = 2;
  static constexpr std::size_t name_offset = 4, name_width = 25;
  static constexpr std::size_t city_offset = 29, city_width = 24;

  std::array<std::uint8_t, size> bytes{};

  std::uint8_t status() const { return bytes[status_offset]; }
  std::string_view node() const { return field(node_offset, node_width); }
  std::string_view name() const { return field(name_offset, name_width); }
  std::string_view city() const { return field(city_offset, city_width); }
  // A blank first character of the node field marks a record without a node.
  bool has_node() const { return bytes[node_offset] != ' '; }

  void set_status(std::uint8_t letter) { bytes[status_offset] = letter; }
  void set_node(std::string_view text);  // blank-filled, like every field of this file
  void set_name(std::string_view text);
  void set_city(std::string_view text);

 private:
  std::string_view field(std::size_t offset, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data() + offset), width};
  }
};
static_assert(sizeof(UsernetRecord::bytes) == UsernetRecord::size);

// The 22-character listing text for a node's activity letter (upper-case letters only).
std::string_view activity_text(std::uint8_t status);

// VOLPIX.DAT: four counted texts. All zero means no caller is known on the node.
struct NodeActivityRecord {
  static constexpr std::size_t size = 89;
  static constexpr std::size_t name_offset = 0, name_max = 25;
  static constexpr std::size_t city_offset = 26, city_max = 24;
  static constexpr std::size_t door_offset = 51, door_max = 20;
  static constexpr std::size_t time_on_offset = 72, time_on_max = 16;

  std::array<std::uint8_t, size> bytes{};

  util::BoundedString<name_max> name() const;
  util::BoundedString<city_max> city() const;
  util::BoundedString<door_max> door() const;
  util::BoundedString<time_on_max> time_on() const;

  void set_name(std::string_view text);
  void set_city(std::string_view text);
  void set_door(std::string_view text);
  void set_time_on(std::string_view text);

  void clear() { bytes.fill(0); }
};
static_assert(sizeof(NodeActivityRecord::bytes) == NodeActivityRecord::size);

}  // namespace nodefiles
