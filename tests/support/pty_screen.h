// Screens for end-to-end tests: a real terminal emulator (libvterm) that is fed what a program
// writes, and a real program run on a fresh pseudo-terminal whose output feeds such a screen.
// Tests type keys as the bytes a terminal would send and read back what a person would see.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace test_support {

using namespace std::chrono_literals;

struct ScreenCell {
  char32_t character = U' ';  // Unicode; code page 437 glyphs arrive as their Unicode form
  // Colours as PC colour numbers 0-15 (bright colours 8-15, bold over a dark colour counts as
  // bright); -1 for the terminal's default colour.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // The PC text attribute this cell shows: default colours read as light grey on black, reverse
  // video swaps them, blink sets bit 7.
  std::uint8_t pc_attribute() const;
};

// A terminal emulator of rows x columns. Rows and columns are counted from 1. It reads UTF-8, or
// else each byte as a character of its own, as a terminal set to an 8-bit character set does.
class VirtualScreen {
 public:
  explicit VirtualScreen(int rows = 25, int columns = 80, bool utf8 = true);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);
  // What the terminal answers to queries (cursor position reports and the like) comes out here.
  void on_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::string row_text(int row) const;  // UTF-8, trailing blanks removed
  std::string text() const;             // every row_text, each followed by a newline
  bool contains(std::string_view utf8) const;
  ScreenCell cell(int column, int row) const;
  int cursor_column() const;
  int cursor_row() const;

 private:
  friend struct VirtualScreenCallbacks;
  int rows_, columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  std::function<void(std::string_view)> reply_;
};

// One end of a line whose other end is a program: what the program sends there feeds a screen,
// what a test types goes the other way. The line is a pseudo-terminal's master side or a socket.
class ScreenLine {
 public:
  // Takes the descriptor over; it is closed with the line.
  ScreenLine(int fd, int rows = 25, int columns = 80, bool utf8 = true);
  ~ScreenLine();
  ScreenLine(const ScreenLine&) = delete;
  ScreenLine& operator=(const ScreenLine&) = delete;

  int fd() const { return fd_; }
  VirtualScreen& screen() { return screen_; }
  // Sends bytes as if typed, e.g. "\x1bOP" for F1.
  void type(std::string_view bytes);
  // Feeds the screen with what arrives, for at most the given time.
  void pump(std::chrono::milliseconds for_at_most = 0ms);
  // Feeds the screen until the condition holds; false when the time ran out or the other end
  // closed the line first.
  bool wait_until(const std::function<bool(const VirtualScreen&)>& condition,
                  std::chrono::milliseconds timeout = 10s);
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = 10s);
  // Feeds the screen until the other end has closed the line (end of file, or EIO on a
  // pseudo-terminal whose slave side is closed everywhere); false when the time ran out.
  bool wait_closed(std::chrono::milliseconds timeout = 10s);
  // Everything that arrived so far.
  const std::string& output() const { return output_; }

  enum class ReadResult { nothing, data, closed };
  ReadResult read_some(std::chrono::milliseconds timeout);

 private:
  int fd_;
  VirtualScreen screen_;
  std::string output_;
};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Set in the program's environment on top of this process's (TERM is xterm-256color and
  // TESCONSOLE unset unless given here). An empty value unsets the variable.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string directory;         // working directory; empty keeps this process's
  std::vector<int> inherit_fds;  // descriptors the program keeps, under the same numbers
};

// A program on the slave side of a new pseudo-terminal, which is its controlling terminal.
class PtyProgram {
 public:
  PtyProgram(const std::string& path, const std::vector<std::string>& arguments,
             const PtyOptions& options = {});
  // Kills the program if it still runs (by its process id) and collects it.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  // The program's first child: the program that a wrapper (faketime, strace) runs; -1 for none.
  pid_t child_pid() const;
  VirtualScreen& screen() { return terminal_.screen(); }

  // Gives the terminal a new size, as a window manager would: the program gets SIGWINCH and the
  // screen here takes the new size too.
  void resize(int rows, int columns);
  // The terminal hangs up, as a dropped login's or a closed window's does (TIOCVHANGUP, which
  // needs root: false elsewhere): the kernel sends its SIGHUP and the program's reads end.
  bool hang_up();
  // The terminal driver sends the signal to the program's foreground job, as its Ctrl-C or
  // Ctrl-\ do when the terminal is not in raw mode (TIOCSIG).
  void signal_from_terminal(int signal_number);
  void type(std::string_view bytes) { terminal_.type(bytes); }
  void pump(std::chrono::milliseconds for_at_most = 0ms) { terminal_.pump(for_at_most); }
  bool wait_until(const std::function<bool(const VirtualScreen&)>& condition,
                  std::chrono::milliseconds timeout = 10s) {
    return terminal_.wait_until(condition, timeout);
  }
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = 10s) {
    return terminal_.wait_for_text(utf8, timeout);
  }
  // Feeds the screen until the program ends; its exit code, 128 + the signal number when a
  // signal ended it, or -1 when it is still running after the timeout. With reading off, the
  // terminal is read only once the program has ended, as by a terminal that stopped reading.
  int wait_exit(std::chrono::milliseconds timeout = 10s, bool reading = true);
  // The terminal stops taking output with its buffer full, as a frozen login's or a stopped
  // window's does: the buffer is filled with NUL bytes, which a terminal shows as nothing, and
  // the program's next write finds no room. Nothing is read until the test pumps again.
  void fill_output_buffer();
  // The terminal's line settings as they are now (a program that ends must give them back).
  termios settings() const;
  // The settings before the program started: what it must leave behind.
  const termios& initial_settings() const { return initial_settings_; }
  // Everything the program has written to the terminal so far.
  const std::string& output() const { return terminal_.output(); }

 private:
  ScreenLine terminal_;
  termios initial_settings_{};
  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool exited_ = false;
};

// The PC attribute of the first cell of a text on the screen; 0 when the text is not there.
std::uint8_t text_attribute(const VirtualScreen& screen, std::string_view utf8);

}  // namespace test_support
