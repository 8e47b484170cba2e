// Draws a fixed screen through console_output and then shows the codes of the keys it reads
// from the local keyboard, until "q" (exit code 0), "x" (exit(99), as the fatal paths end) or "f"
// (a fault whose handler restores the terminal and ends with 99). End-to-end tests read its
// screen through a terminal. With the argument "choice" it only prints which terminal the console
// would take.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/terminal/console.h"
#include "platform/console/console_display.h"

using namespace kit::terminal;

namespace {

void show(std::string_view text) {
  text_write(console_output(), text);
}

void on_fault(int) {
  platform::console_emergency_restore();
  _exit(99);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "choice") {
    std::printf("console=[%s]\n", platform::console_device_choice().c_str());
    return 0;
  }
  console_init();
  show("\x1b[2J");
  show("\x1b[0;1;31mRED\x1b[0;44m BLUE \x1b[0m plain\r\n");
  // A double box of code page 437 line characters, and arrows.
  show("\xc9\xcd\xcd\xbb \x18\x19\x1a\x1e\r\n\xc8\xcd\xcd\xbc \xb0\xb1\xb2\xdb");
  show("\x1b[10;20Hten-twenty\x1b[s\x1b[5;5Hfive\x1b[u!\x1b[1;5;33;40mblink");
  show("\x1b[0m\x1b[12;1HREADY " + std::to_string(console().last_text_row) + "\r\n");
  std::string codes = "codes:";
  for (;;) {
    const auto key = static_cast<unsigned char>(local_read_key());
    if (key == 'q') break;
    if (key == 'x') std::exit(99);
    if (key == 'f') {
      signal(SIGUSR1, on_fault);
      raise(SIGUSR1);
    }
    codes += ' ';
    codes += std::to_string(key);
    show("\x1b[14;1H\x1b[K" + codes);
  }
  show("\x1b[16;1Hbye\r\n");
  return 0;
}
