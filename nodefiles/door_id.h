// DOORID.DAT: pairs of lines, a door identifier (compared without regard to case, blanks
// significant) and that door's display name.
#pragma once

#include <string_view>

#include "util/bounded_string.h"

namespace nodefiles {

inline constexpr std::size_t door_name_max = 20;

enum class DoorIdLookup { found, not_found, unreadable, read_error };

// The display name (first 20 characters) of the first pair whose identifier equals the upper-cased
// door identifier; empty when the file cannot be opened or holds no such pair.
DoorIdLookup find_door_name(std::string_view doorid_file, std::string_view door_identifier,
                            util::BoundedString<door_name_max>& door_name);

}  // namespace nodefiles
