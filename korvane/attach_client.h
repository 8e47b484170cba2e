// `korvane --attach`: the sysop's terminal joins the console of a door that serves it
// (TESCONSOLE=attach), or, with no node named, the doors that do are listed.
#pragma once

namespace korvane {

// Ctrl-] on the attached terminal detaches it; the door goes on.
inline constexpr char detach_key = '\x1d';

// The arguments after --attach: none (list the doors), a node number, a socket's path, or a
// directory of sockets to list. The exit code: 0 after a detach, the door's end, a takeover by
// another sysop or a listing; 1 when there is nothing to attach to or the door refuses.
int attach_command(int argc, const char* const* argv);

}  // namespace korvane
