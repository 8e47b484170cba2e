// Which drop file the session starts from. The door's second parameter names the board's system
// directory, as PCBoard passes it, or the drop file itself (in any case). In a directory
// PCBOARD.SYS comes first, then DOOR32.SYS, DOOR.SYS and DORINFO1.DEF. A drop file of another
// board fills the same session records PCBOARD.SYS does, so no other module knows which file the
// caller came from; only the close-down asks, since only PCBoard reads files back.
#pragma once

#include <cstdint>

#include "kit/session/drop_file_formats.h"
#include "util/bounded_string.h"

namespace kit::session {

struct DropFileState {
  DropFileKind kind = DropFileKind::pcboard_sys;
  util::Text path;  // the drop file of another board, as found
  DropFileCaller caller;
};

const DropFileState& drop_file();
void clear_drop_file();

// PCBoard's own files go back to the board at close-down; the other boards' drop files go one
// way, and no USERS record stands behind their caller.
bool drop_file_written_back();

// Looks at the second parameter: a drop file named there moves the system directory to the
// directory that holds it. A directory without any drop file is PCBoard's, as always.
void find_drop_file();

// Remote mode with another board's drop file: the caller, the call and the board's settings
// (from a PCBOARD.DAT beside the file, or the defaults). A broken file ends the program naming
// the file, the line and the fault.
void load_drop_file();

// Local mode under another board: its settings as for a caller, and the sysop's own record in
// place of USERS record 1, which such a board does not keep.
void set_up_local_sysop();

// The caller's line for the board's port, by what names it, strongest first: the --line option,
// the port's TESCOM<n>, the descriptor DOOR32.SYS hands over. A descriptor that is not open ends
// the program.
void name_callers_line(std::uint16_t port);

}  // namespace kit::session
