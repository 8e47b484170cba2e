#include "platform/dos_exec.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cpu.h"
#include "platform/dos_path.h"

extern char** environ;

namespace platform {
namespace {

struct TerminalLender {
  int (*hand_over)() = nullptr;
  void (*take_back)() = nullptr;
};
TerminalLender& lender() {
  static constinit TerminalLender state;
  return state;
}

// The program's side of the fork, up to its exec: only async-signal-safe calls. A start that
// fails sends its errno down the report pipe, which otherwise closes with the exec.
[[noreturn]] void start_program(const char* path, int terminal, bool job_control, int report) {
  sigset_t block_ttou;
  sigemptyset(&block_ttou);
  sigaddset(&block_ttou, SIGTTOU);
  if (job_control) {
    // The door's own terminal: a job of its own, in the foreground. The door does the same, so
    // whichever runs first, the program never reads the terminal from the background.
    setpgid(0, 0);
    sigprocmask(SIG_BLOCK, &block_ttou, nullptr);
    tcsetpgrp(terminal, getpid());
  } else {
    // Another terminal, or none: a session of its own, which takes the terminal as its
    // controlling terminal when no other session has it.
    setsid();
    if (terminal >= 0) ioctl(terminal, TIOCSCTTY, 0);
  }
  const int standard = terminal >= 0 ? terminal : open("/dev/null", O_RDWR);
  for (int handle = 0; handle <= 2; ++handle) dup2(standard, handle);

  // Signals as a freshly started program expects them: the door ignores Ctrl-C and Ctrl-\, and
  // the exec would keep that.
  struct sigaction fresh {};
  fresh.sa_handler = SIG_DFL;
  sigemptyset(&fresh.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &fresh, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing the door holds open reaches the program, whether the door opened it or was given it.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  char* const arguments[] = {const_cast<char*>(path), nullptr};
  execve(path, arguments, environ);
  const int error = errno;
  [[maybe_unused]] const auto n = write(report, &error, sizeof error);
  _exit(127);
}

// Makes the group the terminal's foreground job. The door may be in the background as it asks
// (after the program, always), and the kernel would stop it for that.
void give_terminal(int terminal, pid_t group) {
  sigset_t block_ttou, previous;
  sigemptyset(&block_ttou);
  sigaddset(&block_ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block_ttou, &previous);
  tcsetpgrp(terminal, group);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Waits for the program; the errno of a start that failed, 0 once it ran.
int run_to_end(pid_t child, int report) {
  CpuReleased free_for_interrupts;
  int start_error = 0;
  ssize_t n;
  do n = read(report, &start_error, sizeof start_error);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof start_error)) start_error = 0;
  // A program stopped from its terminal (Ctrl-Z) would keep the door waiting with no one to
  // continue it: its group goes on at once, as a DOS program would.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WUNTRACED);
    if (done < 0 && errno == EINTR) continue;
    if (done == child && WIFSTOPPED(status)) {
      kill(-child, SIGCONT);
      continue;
    }
    break;
  }
  return start_error;
}

}  // namespace

void dos_exec_set_terminal(int (*hand_over)(), void (*take_back)()) {
  lender() = TerminalLender{hand_over, take_back};
}

DosResult dos_exec(std::string_view program) {
  if (program.empty()) return {true, dos_error::file_not_found, 0};
  const std::string path = map_dos_path(program).path;
  if (path.empty()) return {true, dos_error::path_not_found, 0};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {true, dos_error_from_errno(errno), 0};

  const int terminal = lender().hand_over ? lender().hand_over() : -1;
  const bool job_control = terminal >= 0 && tcgetsid(terminal) == getsid(0);
  const pid_t child = fork();
  if (child == 0) start_program(path.c_str(), terminal, job_control, report[1]);
  int start_error = child < 0 ? errno : 0;
  close(report[1]);
  if (child > 0) {
    if (job_control) {
      setpgid(child, child);
      give_terminal(terminal, child);
    }
    start_error = run_to_end(child, report[0]);
    if (job_control) give_terminal(terminal, getpgrp());
  }
  close(report[0]);
  if (lender().take_back) lender().take_back();
  if (start_error != 0) return {true, dos_error_from_errno(start_error), 0};
  return {false, 0, 0};
}

}  // namespace platform
