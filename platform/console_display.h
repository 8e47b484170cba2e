// Where the text-screen model is shown and where the BIOS keyboard reads from: the sysop's
// terminal (ncursesw, code page 437 drawn as Unicode, PC attributes as colours) or nowhere.
// TESCONSOLE names the terminal's device, or "none"; unset, it is the controlling terminal when
// there is one and it is not the caller's line.
#pragma once

#include <string>
#include <string_view>

#include "platform/idle.h"

namespace platform {

// Starts the display once per process, sizes the screen model from the terminal (video_init)
// and registers the restore for a normal exit. Every call sets the screen model and the BIOS
// keyboard buffer afresh; bytes still waiting on the terminal are read as new keys.
void console_start();

// Gives the terminal back in the state it was found in. Safe to call more than once.
void console_stop();

// The same for the fatal paths: only async-signal-safe calls, for a fault handler to use.
void console_emergency_restore() noexcept;

// Text written to the terminal right after it is given back, so that the last words of a fatal
// end stay readable on the sysop's screen once the door's own screen is gone. Each call adds to
// it; what does not fit in 1 KiB is dropped.
void console_parting_text(std::string_view text);

// The tty that TESCONSOLE chooses ("" for none), before any terminal is opened.
std::string console_device_choice();

// True when the device is the caller's line: a TESCOM<n> setting names it as a device path, or
// as "fd:N" or "stdio" while that descriptor is the device.
bool is_callers_line(std::string_view device);

// Used by the platform's own waits and the keyboard.
int console_input_fd();        // -1 without a terminal
int console_resize_fd();       // readable after SIGWINCH; -1 without a terminal
void console_handle_resize();  // takes the resize notice and redraws the whole screen
// Moves waiting terminal bytes into the BIOS buffer without waiting; the number of keys stored.
// The start of an escape sequence stays back until the rest comes or its deadline passes.
int console_read_input();
IdleClock::time_point console_held_input_deadline();  // max when nothing is held
int console_release_held_input();  // the held bytes as keys (Esc alone); the keys stored
// Draws the model's changed rows and the cursor (video_present); within a frame of the last draw
// it only notes that a draw is owed.
void console_draw();
void console_draw_owed();  // the draw a frame held back, before the program waits

}  // namespace platform
