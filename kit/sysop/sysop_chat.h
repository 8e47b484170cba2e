// The sysop's chat with the caller (F10): both sides type, both see every character, until the
// sysop presses Esc on the local keyboard or the caller is gone.
#pragma once

namespace kit::sysop {

void sysop_chat();

}  // namespace kit::sysop
