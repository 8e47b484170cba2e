// Copying a file through a DOS memory buffer, and moving one by rename or by copy and delete.
#pragma once

#include <string_view>

namespace kit::files {

// True when every byte was copied; a full disk removes the partial destination.
bool copy_file(std::string_view source, std::string_view destination);
// Renames (and touches) the file, or copies it and removes the source when that worked.
void move_file(std::string_view source, std::string_view destination);

}  // namespace kit::files
