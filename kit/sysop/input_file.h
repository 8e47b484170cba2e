// The caller's input taken from a text file (Alt-I): the door reads the file's characters as
// keys until its end, as if the caller typed them.
#pragma once

namespace kit::sysop {

// Stops the file input when a file is being read; otherwise asks the sysop for a file name and
// starts reading that file when it exists.
void toggle_input_file();

}  // namespace kit::sysop
