// The console on a terminal of its own (TESCONSOLE=attach): the door opens a pseudo-terminal and
// the console draws on its slave side as on any terminal, so the screen, the sysop's keys and the
// shell hand-over work unchanged. A thread of its own serves the master side on a Unix socket,
// node<N> in the first of attach_directories(), to one sysop at a time (see attach_protocol.h):
// - Nobody attached, the console's output is read and dropped: it never holds up the door.
// - A peer may attach when its credentials (SO_PEERCRED) are the door's user, root, or a member
//   of the directory's group when the directory lets its group in; others are refused with a
//   message. A second sysop who attaches takes over: the first is told and let go.
// - The attached sysop's terminal size becomes the pseudo-terminal's and the screen is drawn
//   again whole, at once on attach; keys go to the console's keyboard. A sysop who goes away,
//   however, is a detach and nothing more.
// - At exit the last screen reaches the sysop, who is told the door has ended; the socket goes.
//   A socket left by a door that was killed is removed by the next door on the node.
// The thread never takes the CPU lock: it touches nothing but the descriptors it owns.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// TESCONSOLE is "attach" or "attach:<directory>".
bool console_attach_chosen();

// Opens the pseudo-terminal (80 x 25 until a sysop attaches) and starts the thread that drains
// it; the path of its slave side, or "" when there is none to be had. The terminal type is set
// to xterm-256color, the type the attaching terminal is drawn for.
std::string console_attach_open();

// The door knows its node and caller now: the console is offered on the node's socket. A node
// that is not a number from 1 to 65535, a directory that is not the door user's alone, or a
// node served by another live door leave the console unoffered, told in the system log.
void console_attach_offer(std::string_view node, std::string_view caller);

}  // namespace platform
