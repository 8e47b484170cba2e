/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen in step with what it writes. On
 * a line, bytes arrive through read_some, which appends them to the raw output and feeds the
 * emulator; pump, the waits and wait_exit are loops around it, so the screen stands still between
 * such calls. The emulator's answers to queries go back over the same descriptor through the reply
 * callback. PtyProgram adds the child on the slave side: it prepares environment, arguments and
 * terminal size, then forks, and keeps the exit code once the child is collected.
 */
#include "tests/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// The terminal's first eight colours in ANSI order, as PC colour numbers.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI red, 1, becomes PC 4, and bright red, 9, becomes 4 + 8 = 12. Palette indexes from 16 up and
// RGB colours have no PC number and give -1, just as the default colour does.
int pc_colour(const VTermColor& colour, bool is_default) {
  if (is_default || !VTERM_COLOR_IS_INDEXED(&colour)) return -1;
  const int index = colour.indexed.idx;
  if (index < 8) return ansi_to_pc[index];
  if (index < 16) return ansi_to_pc[index - 8] + 8;
  return -1;
}

// The first byte's prefix tells the length and each following byte carries six bits: U+2588
// becomes E2 96 88.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int open_master() {
  // Close-on-exec keeps the master out of the child; a copy there would keep the terminal from
  // hanging up when this process closes its own.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
  return master;
}

}  // namespace

// libvterm takes a plain function pointer, so the screen travels as the user pointer. Answers are
// dropped while no reply function is set.
struct VirtualScreenCallbacks {
  static void output(const char* bytes, std::size_t length, void* user) {
    auto* screen = static_cast<VirtualScreen*>(user);
    if (screen->reply_) screen->reply_(std::string_view(bytes, length));
  }
};

std::uint8_t ScreenCell::pc_attribute() const {
  int fore = foreground < 0 ? (bold ? 15 : 7) : foreground;
  int back = background < 0 ? 0 : background & 7;
  if (reverse) std::swap(fore, back);
  // The attribute has three background bits, so a bright background loses its brightness: bold
  // default text in reverse video has fore 0 and back 15 & 7 = 7, which gives 0x70.
  return static_cast<std::uint8_t>((fore & 15) | (back & 7) << 4 | (blink ? 0x80 : 0));
}

VirtualScreen::VirtualScreen(int rows, int columns, bool utf8)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, utf8 ? 1 : 0);
  // The emulator keeps this raw pointer, so the object must stay at its address; the deleted copy
  // operations see to that.
  vterm_output_set_callback(vterm_, &VirtualScreenCallbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VirtualScreen::~VirtualScreen() {
  // The screen layer belongs to the terminal and is freed with it.
  vterm_free(vterm_);
}

void VirtualScreen::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VirtualScreen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
}

// The column comes first here, but VTermPos takes the row first and counts from 0: cell(1, 25)
// reads {24, 0}. A position off the screen gives a blank in default colours.
ScreenCell VirtualScreen::cell(int column, int row) const {
  VTermScreenCell raw{};
  ScreenCell out;
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw)) return out;
  // A cell nothing was written to holds 0. Combining marks after the first code point are not
  // carried over.
  out.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  out.bold = raw.attrs.bold;
  out.blink = raw.attrs.blink;
  out.reverse = raw.attrs.reverse;
  out.foreground = pc_colour(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  out.background = pc_colour(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  // Dark red 4 in bold becomes 12. A default foreground stays -1 and gets its brightness in
  // pc_attribute.
  if (out.bold && out.foreground >= 0 && out.foreground < 8) out.foreground += 8;
  return out;
}

std::string VirtualScreen::row_text(int row) const {
  std::string out;
  std::size_t kept = 0;
  for (int column = 1; column <= columns_; ++column) {
    const char32_t c = cell(column, row).character;
    append_utf8(out, c);
    // Counts bytes, not columns, so the cut falls between characters: a row holding only "é" keeps
    // 2 bytes.
    if (c != U' ') kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string VirtualScreen::text() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) out += row_text(row) + "\n";
  return out;
}

// Rows are joined by newlines, so a text that wraps onto the next row is not found as one piece.
bool VirtualScreen::contains(std::string_view utf8) const {
  return text().find(utf8) != std::string::npos;
}

int VirtualScreen::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int VirtualScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

ScreenLine::ScreenLine(int fd, int rows, int columns, bool utf8)
    : fd_(fd), screen_(rows, columns, utf8) {
  // Answers are written while read_some is feeding the screen, so a program that asks for the
  // cursor position needs the test to keep reading.
  screen_.on_reply([this](std::string_view reply) { type(reply); });
}

ScreenLine::~ScreenLine() {
  if (fd_ >= 0) close(fd_);
}

// A short write goes on with the remaining bytes; an error other than EINTR drops them without a
// report.
void ScreenLine::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Does one poll and at most one read, so more than 4096 waiting bytes take several calls. A
// hang-up also makes poll report ready, and the read then finds the end.
ScreenLine::ReadResult ScreenLine::read_some(std::chrono::milliseconds timeout) {
  pollfd fd{fd_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return ready == 0 || errno == EINTR ? ReadResult::nothing : ReadResult::closed;
  char buffer[4096];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return ReadResult::nothing;
  if (n <= 0) return ReadResult::closed;  // end of file, or EIO: every slave descriptor is closed
  output_.append(buffer, static_cast<std::size_t>(n));
  screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return ReadResult::data;
}

void ScreenLine::pump(std::chrono::milliseconds for_at_most) {
  const auto deadline = std::chrono::steady_clock::now() + for_at_most;
  // The body runs at least once, so pump(0ms) still takes one chunk that is already waiting. A
  // quiet line does not end the loop early.
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (read_some(std::max(left, 0ms)) == ReadResult::closed) return;
  } while (std::chrono::steady_clock::now() < deadline);
}

bool ScreenLine::wait_until(const std::function<bool(const VirtualScreen&)>& condition,
                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested before any reading, so a screen that already matches succeeds even with a zero timeout.
  while (!condition(screen_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    if (read_some(std::min(left, 100ms)) == ReadResult::closed) return condition(screen_);
  }
  return true;
}

bool ScreenLine::wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout) {
  return wait_until([utf8](const VirtualScreen& screen) { return screen.contains(utf8); }, timeout);
}

bool ScreenLine::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    if (read_some(std::min(left, 100ms)) == ReadResult::closed) return true;
  }
}

PtyProgram::PtyProgram(const std::string& path, const std::vector<std::string>& arguments,
                       const PtyOptions& options)
    : terminal_(open_master(), options.rows, options.columns) {
  // Everything the child needs is built before the fork.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) {
      variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
  }
  variables["TERM"] = "xterm-256color";
  variables.erase("TESCONSOLE");
  // Applied last, so the caller's values win over both the inherited ones and the defaults above.
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environment_text;
  for (const auto& [name, value] : variables) environment_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings, so the vector of strings must be complete first: growing
  // it later could move them.
  for (auto& text : environment_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argument_text{path};
  argument_text.insert(argument_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argument_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  const std::string slave_name = ptsname(terminal_.fd());
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) fail("open pty slave");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // Set before the fork, so the program finds the right size from its first query on.
  ioctl(slave, TIOCSWINSZ, &size);
  tcgetattr(terminal_.fd(), &initial_settings_);

  // From here to execve the child makes only system calls: another thread may have held the
  // allocator's lock at the fork. _exit keeps this process's exit handlers and buffered output
  // from running twice.
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // comes first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    // Copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 survive execve while the slave
    // descriptor closes.
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    for (int fd : options.inherit_fds) fcntl(fd, F_SETFD, 0);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    // A relative program path is resolved after the chdir, from the new directory. A failed chdir
    // shows up as exit code 126, a failed execve as 127.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While this copy stayed open, the master would not report the line closed after the program's
  // end.
  close(slave);
}

PtyProgram::~PtyProgram() {
  // Once collected, the process id may belong to another process, so it must not be signalled
  // again.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PtyProgram::resize(int rows, int columns) {
  // The emulator changes first, so what the program redraws on SIGWINCH meets the new size.
  screen().resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(terminal_.fd(), TIOCSWINSZ, &size);
}

pid_t PtyProgram::child_pid() const {
  const std::string pid = std::to_string(pid_);
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  pid_t child = -1;
  // With no child listed, or no such file, no number is read and -1 stays.
  children >> child;
  return child;
}

bool PtyProgram::hang_up() {
  const int slave = open(ptsname(terminal_.fd()), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  const bool hung_up = ioctl(slave, TIOCVHANGUP) == 0;
  close(slave);
  return hung_up;
}

void PtyProgram::signal_from_terminal(int signal_number) {
  ioctl(terminal_.fd(), TIOCSIG, signal_number);
}

termios PtyProgram::settings() const {
  termios current{};
  tcgetattr(terminal_.fd(), &current);
  return current;
}

int PtyProgram::wait_exit(std::chrono::milliseconds timeout, bool reading) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool open = reading;
  // A stored exit code is returned again on later calls. After a timeout the program is left
  // running and can be waited for anew.
  while (!exited_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      // An exit with 3 gives 3, an end by SIGKILL 128 + 9 = 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    if (open) {
      // Reading keeps a program from blocking on a full terminal. Once the line is closed poll
      // would return at once, so the loop sleeps instead of spinning.
      open = terminal_.read_some(20ms) != ScreenLine::ReadResult::closed;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  // Whatever the program wrote before it ended is still in the terminal.
  while (terminal_.read_some(0ms) == ScreenLine::ReadResult::data) {
  }
  return exit_code_;
}

void PtyProgram::fill_output_buffer() {
  // Non-blocking, so a full buffer ends the loop with an error instead of stopping the test. The
  // flag belongs to this opening alone; the program's own descriptors keep their mode.
  const int slave = open(ptsname(terminal_.fd()), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) fail("open pty slave");
  const char nothing[4096] = {};
  while (write(slave, nothing, sizeof nothing) > 0) {
  }
  close(slave);
}

// Searches from the top row, so the first occurrence counts. Black on black also gives 0, the
// value for a missing text.
std::uint8_t text_attribute(const VirtualScreen& screen, std::string_view utf8) {
  for (int row = 1; row <= screen.rows(); ++row) {
    const std::size_t column = screen.row_text(row).find(utf8);
    if (column != std::string::npos)
      return screen.cell(static_cast<int>(column) + 1, row).pc_attribute();
  }
  return 0;
}

}  // namespace test_support
