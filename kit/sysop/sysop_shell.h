// The sysop's DOS shell (F5): the command processor runs on the sysop's terminal while the
// caller waits on the line, then the door carries on where it was.
#pragma once

namespace kit::sysop {

void sysop_shell();

}  // namespace kit::sysop
