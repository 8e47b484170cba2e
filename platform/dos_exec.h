// Program execution (interrupt 21h function 4Bh) on the host: the program runs as a child
// process on the sysop's terminal, and the door waits until it ends. Only the sysop's terminal
// reaches the program: every other descriptor of the door, the caller's line among them, is
// closed for it.
#pragma once

#include <string_view>

#include "platform/dos_files.h"

namespace platform {

// Whoever shows the sysop's terminal lends it to a program: hand_over leaves the terminal as it
// was before the door took it and answers its descriptor (-1: no terminal; the program then
// reads and writes the null device); take_back takes it again. Either may be null.
void dos_exec_set_terminal(int (*hand_over)(), void (*take_back)());

// Runs the program named (a DOS or host path; PATH is not searched) with an empty command tail
// and waits for it to end. On the sysop's terminal it is the terminal's foreground job, in its
// own process group, so that the terminal's Ctrl-C and Ctrl-Z reach it and not the door; the
// door is the foreground job again afterwards. The main line's CPU is free meanwhile, so the
// serial interrupt goes on queueing what the caller types. Fails with 2 when the program does
// not exist, or with the error of the failed start; a program that started has succeeded
// whatever it returns.
DosResult dos_exec(std::string_view program);

}  // namespace platform
