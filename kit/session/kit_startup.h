// Start-up of the toolkit's modules, in the fixed order in which they depend on one another. A
// door's main program calls it first, before door_init.
#pragma once

namespace kit::session {

void kit_startup(int argc, const char* const* argv);

}  // namespace kit::session
