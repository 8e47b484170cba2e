// One node's record in USERNET.DAT (PCBoard's node status) and in VOLPIX.DAT (this system's node
// activity). Node n is record n - 1 of each file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/fixed_record.h"

namespace nodefiles {

// USERNET.DAT: fixed character fields filled out with blanks, no length bytes. Byte 1 belongs to
// no field.
struct UsernetFields : util::RecordLayout<UsernetFields> {
  static constexpr std::size_t size = 53;

  static constexpr Byte status{0};  // the activity letter
  static constexpr Text node{2, 2};
  static constexpr Text name{4, 25};
  static constexpr Text city{29, 24};
};
using UsernetRecord = util::FixedRecord<UsernetFields>;

// A blank first character of the node field marks a record without a node.
inline bool has_node(const UsernetRecord& record) {
  return record.get(UsernetFields::node)[0] != ' ';
}

// The 22-character listing text for a node's activity letter (upper-case letters only).
std::string_view activity_text(std::uint8_t status);

// VOLPIX.DAT: four counted texts. All zero means no caller is known on the node.
struct NodeActivityFields : util::RecordLayout<NodeActivityFields> {
  static constexpr std::size_t size = 89;

  static constexpr CountedText name{0, 1 + 25};
  static constexpr CountedText city{26, 1 + 24};
  static constexpr CountedText door{51, 1 + 20};
  static constexpr CountedText time_on{72, 1 + 16};
};
using NodeActivityRecord = util::FixedRecord<NodeActivityFields>;

}  // namespace nodefiles
