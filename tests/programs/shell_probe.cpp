// A command processor for the tests of the sysop's shell. It tells what it was given: its open
// descriptors, whether it is the foreground job of its terminal in a group of its own, and how
// Ctrl-C reaches it. Then it reads commands until "exit" or the end of its input; Ctrl-C is
// answered with a line of its own. With PROBE_REPORT set, the first lines also go to that file.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

volatile sig_atomic_t interrupted = 0;

void on_interrupt(int) {
  interrupted = 1;
}

std::string open_descriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    list += std::string(list.empty() ? "" : " ") + entry->d_name;
  }
  closedir(dir);
  return list;
}

}  // namespace

int main() {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  std::string report = "probe: fds " + open_descriptors() + "\n";
  report +=
      std::string("probe: ctrl-c ") + (before.sa_handler == SIG_DFL ? "default" : "changed") + "\n";
  const bool foreground = isatty(0) && tcgetpgrp(0) == getpgrp() && getpgrp() == getpid();
  report += std::string("probe: ") + (foreground ? "foreground job" : "no terminal job") + "\n";
  if (const char* file = std::getenv("PROBE_REPORT")) std::ofstream(file) << report;

  // Caught before the prompt shows, so a Ctrl-C typed as soon as it is seen meets the handler.
  // It is held back except inside the wait for a line, which it ends: one that comes before the
  // wait begins is taken as the wait begins, not lost to a read that then blocks.
  sigset_t held, waiting;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigprocmask(SIG_BLOCK, &held, &waiting);
  struct sigaction answer {};
  answer.sa_handler = on_interrupt;
  sigaction(SIGINT, &answer, nullptr);
  std::cout << report << "probe> " << std::flush;
  // The terminal hands over a line at a time.
  char line[256];
  for (;;) {
    pollfd input{0, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &waiting) < 0) {
      if (errno != EINTR) return 1;
      if (interrupted) {
        interrupted = 0;
        std::cout << "probe: interrupted\nprobe> " << std::flush;
      }
      continue;
    }
    const ssize_t n = read(0, line, sizeof line);
    if (n <= 0 || std::string_view(line, static_cast<std::size_t>(n)).starts_with("exit")) return 0;
    std::cout << "probe> " << std::flush;
  }
}
