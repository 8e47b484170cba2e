// Where the text-screen model is shown and where the BIOS keyboard reads from: the sysop's
// terminal (ncursesw, code page 437 drawn as Unicode, PC attributes as colours) or nowhere.
// TESCONSOLE names the terminal's device, "none", or "attach" for a terminal of the door's own
// that a sysop attaches to (console_attach.h); unset, it is the controlling terminal when there is
// one and it is not the caller's line.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Starts the display once per process, sizes the screen model from the terminal (video_init),
// gives the keyboard the terminal to read and registers the restore for a normal exit and for a
// fault. Every call sets the screen model and the BIOS keyboard buffer afresh; bytes still
// waiting on the terminal are read as new keys. A terminal below 80 x 25 shows part of the
// screen: the first time it is seen so, its last row says for a few seconds that the screen
// needs 80 x 25.
void console_start();

// Gives the terminal back in the state it was found in, with the last screen left on it and the
// cursor below it. Safe to call more than once.
void console_stop();

// The same for the fatal paths: only async-signal-safe calls, for a fault handler to use.
void console_emergency_restore() noexcept;

// The terminal's size may have changed, or someone new looks at it: the whole screen is drawn
// again at the next wait. Safe from any thread and from a signal handler.
void console_notice_resize() noexcept;

// The tty that TESCONSOLE chooses ("" for none and for an attachable console), before any
// terminal is opened.
std::string console_device_choice();

// Why the terminal console_device_choice named could not be opened ("" when it was, or none was
// chosen): the device and the host's reason.
const std::string& console_open_failure();

// True when the device is the caller's line: a TESCOM<n> setting names it as a device path, or
// as "fd:N" or "stdio" while that descriptor is the device.
bool is_callers_line(std::string_view device);

}  // namespace platform
