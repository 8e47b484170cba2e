#include "platform/console/console_display.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/console/console_attach.h"
#include "platform/console/keyboard.h"
#include "platform/console/video.h"
#include "platform/cp437.h"
#include "platform/dos_exec.h"
#include "platform/idle.h"
#include "platform/runtime_faults.h"

namespace platform {

namespace {

// The PC's colour numbers in curses' order (PC 1 is blue, curses 1 is red).
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct TerminalDisplay {
  bool started = false;
  int fd = -1;
  int writer = -1;      // the terminal opened again for output that never waits
  FILE* out = nullptr;  // what curses writes, gathered in memory (see capture_output)
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  termios original{};
  termios program_mode{};          // the settings curses chose for its screen
  std::string unsent;              // output the terminal has not taken yet, in order
  bool whole_screen_owed = false;  // output was dropped: the screen is drawn whole again
  bool terminal_gone = false;      // writing failed for good (a hang-up): output goes nowhere
  // How much drawing the whole screen took, measured when it is next sent: a backlog the size of
  // one whole screen is no reason to drop it.
  bool measure_whole_screen = false;
  std::size_t whole_screen_bytes = 0;
  IdleClock::time_point send_retry = IdleClock::time_point::max();
  bool bright_colours = false;  // 16 foreground colours; otherwise bold makes them bright
  bool colours = false;
  int resize_pipe[2] = {-1, -1};
  struct sigaction previous_winch {};
  std::vector<bool> rows_owed;  // rows of the model changed since they were drawn
  int bells_owed = 0;
  IdleClock::time_point last_draw{};
  bool draw_owed = false;  // the model changed within a frame of the last draw
  // The notice that the terminal is too small for the screen covers its last row until then.
  IdleClock::time_point size_notice_until{};
  bool size_notice_given = false;
  std::string open_failure;  // why the chosen terminal could not be opened, for the sysop
};

// A burst of output reaches the terminal at most once a frame: redrawing a scrolled window for
// every line would cost far more than the writes themselves. What a frame holds back is drawn by
// the first change after it, or when the program next waits.
constexpr auto frame = std::chrono::milliseconds(20);

// A terminal below 80 x 25 hides part of the screen; the sysop is told so once, long enough to
// read it, and the row it covers comes back afterwards.
constexpr auto size_notice_time = std::chrono::seconds(5);

// A terminal that stops reading (a frozen login, a stopped window) must not stop the door, so
// output waits in memory. Past a few screens' worth that the terminal did not take, it is
// dropped and the screen drawn whole once the terminal reads again: only frames in between are
// lost. Until then the door tries again now and then.
constexpr std::size_t least_backlog_limit = 64 * 1024;
constexpr auto send_retry_interval = std::chrono::milliseconds(200);
// Before the terminal goes to another program or is closed, its output has this long to get
// there; a terminal that takes nothing meanwhile is frozen and gets no more.
constexpr auto hand_over_time = std::chrono::seconds(2);

TerminalDisplay& display() {
  static TerminalDisplay state;
  return state;
}

// Read by console_emergency_restore, which may run in a signal handler: plain data only.
volatile sig_atomic_t emergency_fd = -1;
volatile sig_atomic_t emergency_writer = -1;
termios emergency_termios{};
char emergency_sequence[256];
std::size_t emergency_length = 0;

void append_capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  const std::size_t length = std::strlen(value);
  if (emergency_length + length >= sizeof emergency_sequence) return;
  std::memcpy(emergency_sequence + emergency_length, value, length);
  emergency_length += length;
}

// Read in the SIGWINCH handler: plain data only.
volatile sig_atomic_t resize_notice_fd = -1;

void on_winch(int) {
  const int fd = resize_notice_fd;
  const char byte = 1;
  if (fd >= 0) [[maybe_unused]]
    const auto n = write(fd, &byte, 1);
}

bool controlling_tty_id(dev_t& id) {
  std::ifstream stat_file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, tty = 0;
  if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return false;
  id = makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
  return true;
}

// The terminal device behind a path, a "fd:N" or "stdio" line setting; the options after its
// first comma (",telnet", the caller's character set) say how the line speaks, not where it is.
bool device_id(std::string_view name, dev_t& id) {
  name = name.substr(0, name.find(','));
  struct stat info {};
  if (name == "/dev/tty") return controlling_tty_id(id);
  if (name == "stdio") {
    if (!isatty(0) || fstat(0, &info) != 0) return false;
  } else if (name.starts_with("fd:")) {
    const int fd = std::atoi(std::string(name.substr(3)).c_str());
    if (!isatty(fd) || fstat(fd, &info) != 0) return false;
  } else if (stat(std::string(name).c_str(), &info) != 0) {
    return false;
  }
  if (!S_ISCHR(info.st_mode)) return false;
  id = info.st_rdev;
  return true;
}

chtype attributes_for(std::uint8_t attribute) {
  TerminalDisplay& d = display();
  const int fore = attribute & 7;
  const int back = attribute >> 4 & 7;
  const bool bright = attribute & 8;
  chtype result = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  if (!d.colours) {
    if (back != 0) result |= A_REVERSE;
    if (bright) result |= A_BOLD;
    return result;
  }
  if (d.bright_colours) return result | COLOR_PAIR(1 + (fore + (bright ? 8 : 0)) + 16 * back);
  return result | COLOR_PAIR(1 + fore + 8 * back) | (bright ? A_BOLD : A_NORMAL);
}

void set_up_colours() {
  TerminalDisplay& d = display();
  d.colours = has_colors();
  // A terminal without colours is the monochrome adapter: backgrounds show as reverse video.
  video_set_mode(d.colours ? video_mode_colour : video_mode_monochrome);
  if (!d.colours) return;
  start_color();
  d.bright_colours = COLORS >= 16 && COLOR_PAIRS > 128;
  const int foregrounds = d.bright_colours ? 16 : 8;
  for (int back = 0; back < 8; ++back) {
    for (int fore = 0; fore < foregrounds; ++fore) {
      const short curses_fore = static_cast<short>(pc_to_curses[fore & 7] + (fore & 8));
      init_pair(static_cast<short>(1 + fore + foregrounds * back), curses_fore, pc_to_curses[back]);
    }
  }
}

void mark_all_rows() {
  display().rows_owed.assign(static_cast<std::size_t>(video().rows), true);
}

void stop_resize_notices() {
  TerminalDisplay& d = display();
  sigaction(SIGWINCH, &d.previous_winch, nullptr);
  resize_notice_fd = -1;
  for (int& end : d.resize_pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

int terminal_rows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return default_screen_rows;
  return size.ws_row;
}

// Curses writes its output straight to the descriptor under its FILE, and would wait there for a
// terminal that reads nothing. Once curses has set the terminal up, that descriptor becomes a
// file in memory: every write lands at once, and the display passes it on (send_output). Curses
// then cannot change the terminal's settings itself; the display sets them where curses would.
bool capture_output() {
  TerminalDisplay& d = display();
  const int memory = memfd_create("console-output", MFD_CLOEXEC);
  if (memory < 0) return false;
  const bool captured = fcntl(memory, F_SETFL, O_APPEND) == 0 &&
                        dup3(memory, fileno(d.out), O_CLOEXEC) >= 0 &&
                        tcgetattr(d.fd, &d.program_mode) == 0;
  close(memory);
  return captured;
}

// What curses has written since the last call, moved behind the output still unsent.
void collect_output() {
  TerminalDisplay& d = display();
  const int memory = fileno(d.out);
  struct stat info {};
  if (fstat(memory, &info) != 0 || info.st_size == 0) return;
  const std::size_t start = d.unsent.size();
  d.unsent.resize(start + static_cast<std::size_t>(info.st_size));
  const ssize_t n =
      pread(memory, d.unsent.data() + start, static_cast<std::size_t>(info.st_size), 0);
  d.unsent.resize(start + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  [[maybe_unused]] const int truncated = ftruncate(memory, 0);
}

bool terminal_takes_output() {
  pollfd out{display().writer, POLLOUT, 0};
  return poll(&out, 1, 0) > 0 && (out.revents & POLLOUT);
}

void draw_now();

// After output was dropped: curses forgets what the terminal shows (endwin, whose own output is
// dropped too) and, at the next refresh, puts the terminal's attributes back and draws the whole
// screen. A CAN first ends an escape sequence the terminal may have been given half of.
void draw_whole_screen_again() {
  TerminalDisplay& d = display();
  d.whole_screen_owed = false;
  endwin();
  collect_output();
  d.unsent = "\x18";
  d.measure_whole_screen = true;
  mark_all_rows();
  draw_now();
}

// Writes what the terminal takes now, without waiting; the number of bytes it took.
std::size_t write_unsent() {
  TerminalDisplay& d = display();
  std::size_t taken = 0;
  while (taken < d.unsent.size()) {
    const ssize_t n = write(d.writer, d.unsent.data() + taken, d.unsent.size() - taken);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      d.terminal_gone = n < 0 && errno != EAGAIN;
      break;
    }
  }
  d.unsent.erase(0, taken);
  return taken;
}

// Passes on what curses wrote, as much as the terminal takes now.
void send_output() {
  TerminalDisplay& d = display();
  const std::size_t earlier = d.unsent.size();
  collect_output();
  if (d.whole_screen_owed) {
    d.unsent.clear();
    if (terminal_takes_output()) return draw_whole_screen_again();
  }
  if (d.measure_whole_screen) {
    d.measure_whole_screen = false;
    d.whole_screen_bytes = d.unsent.size() - earlier;
  }
  const std::size_t taken = write_unsent();
  if (d.terminal_gone) d.unsent.clear();
  const std::size_t limit = std::max(least_backlog_limit, 2 * d.whole_screen_bytes);
  if (taken == 0 && d.unsent.size() > limit) {
    d.unsent.clear();
    d.whole_screen_owed = true;
  }
  const bool pending = !d.terminal_gone && (!d.unsent.empty() || d.whole_screen_owed);
  d.send_retry = pending ? IdleClock::now() + send_retry_interval : IdleClock::time_point::max();
}

// Sends everything, the screen owed among it, then the bytes given, waiting until the time
// given for a terminal that reads slowly. Bytes for the terminal that curses does not write go
// through here too, so that they arrive in order.
void send_all_output(IdleClock::time_point until, std::string_view more = {}) {
  TerminalDisplay& d = display();
  auto room_came = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - IdleClock::now());
    pollfd out{d.writer, POLLOUT, 0};
    return left.count() > 0 && poll(&out, 1, static_cast<int>(left.count())) > 0;
  };
  collect_output();
  if (d.whole_screen_owed) {
    d.unsent.clear();
    if (room_came()) draw_whole_screen_again();
    collect_output();
  }
  d.unsent += more;
  while (!d.unsent.empty()) {
    write_unsent();
    if (d.unsent.empty() || d.terminal_gone || !room_came()) break;
  }
  d.unsent.clear();
  d.whole_screen_owed = false;
  d.send_retry = IdleClock::time_point::max();
}

// Curses switches to the terminal's alternate screen as it starts and back when it ends, which
// would take the door's last screen, the close-down or a fatal message, away with it. The switch
// it has made is undone at once and the capabilities are emptied, so the screen is drawn on the
// terminal's own and stays there when the terminal is given back.
void stay_on_the_normal_screen() {
  refresh();  // what newterm has queued, the switch among it
  char* leave = tigetstr(const_cast<char*>("rmcup"));
  char* enter = tigetstr(const_cast<char*>("smcup"));
  if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) return send_output();
  collect_output();
  display().unsent += leave;
  send_output();
  *leave = '\0';
  if (enter != nullptr && enter != reinterpret_cast<char*>(-1)) *enter = '\0';
}

bool open_terminal(const std::string& device) {
  TerminalDisplay& d = display();
  d.fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (d.fd < 0 || !isatty(d.fd) || tcgetattr(d.fd, &d.original) != 0) {
    d.open_failure =
        device + (d.fd < 0 ? std::string(": ") + std::strerror(errno) : ": not a terminal");
    if (d.fd >= 0) close(d.fd);
    d.fd = -1;
    return false;
  }
  if (pipe2(d.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) d.resize_pipe[0] = d.resize_pipe[1] = -1;
  resize_notice_fd = d.resize_pipe[1];
  // Ours before curses starts, so that curses leaves SIGWINCH alone.
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &d.previous_winch);

  // The screen is drawn in Unicode; a terminal that is not UTF-8 is not supported.
  if (setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    setlocale(LC_CTYPE, "C.UTF-8");
  }
  // A description of its own, so that not waiting changes nothing for the keyboard's reads or a
  // program the terminal is handed to.
  d.writer = open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  d.out = fdopen(fcntl(d.fd, F_DUPFD_CLOEXEC, 0), "w");
  d.in = fdopen(fcntl(d.fd, F_DUPFD_CLOEXEC, 0), "r");
  d.screen = d.writer >= 0 && d.out && d.in ? newterm(nullptr, d.out, d.in) : nullptr;
  if (d.screen != nullptr) {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Keys are read from the terminal here, not by curses: a key waiting must not hold back a
    // redraw.
    typeahead(-1);
    set_up_colours();
  }
  if (d.screen != nullptr && !capture_output()) {
    endwin();
    delscreen(d.screen);
    d.screen = nullptr;
  }
  if (d.screen == nullptr) {
    if (d.out) fclose(d.out);
    if (d.in) fclose(d.in);
    d.out = d.in = nullptr;
    if (d.writer >= 0) close(d.writer);
    d.writer = -1;
    tcsetattr(d.fd, TCSANOW, &d.original);
    stop_resize_notices();
    close(d.fd);
    d.fd = -1;
    return false;
  }
  stay_on_the_normal_screen();

  emergency_length = 0;
  append_capability("sgr0");
  append_capability("cnorm");
  emergency_termios = d.original;
  emergency_fd = d.fd;
  emergency_writer = d.writer;
  set_fault_terminal_restore(console_emergency_restore);
  return true;
}

bool size_notice_showing() {
  return display().size_notice_until != IdleClock::time_point{};
}

void give_size_notice_once() {
  TerminalDisplay& d = display();
  if (d.size_notice_given || (COLS >= screen_columns && LINES >= default_screen_rows)) return;
  d.size_notice_given = true;
  d.size_notice_until = IdleClock::now() + size_notice_time;
}

void draw_size_notice() {
  char text[screen_columns + 1];
  std::snprintf(text, sizeof text, " This screen needs %d x %d; the terminal is %d x %d ",
                screen_columns, default_screen_rows, COLS, LINES);
  attrset(A_REVERSE);
  mvaddnstr(LINES - 1, 0, text, COLS);
  attrset(A_NORMAL);
  clrtoeol();
}

// The row the notice covered shows the screen again, or nothing when the screen has fewer rows.
void end_size_notice() {
  TerminalDisplay& d = display();
  d.size_notice_until = IdleClock::time_point{};
  if (LINES <= static_cast<int>(d.rows_owed.size())) {
    d.rows_owed[static_cast<std::size_t>(LINES - 1)] = true;
  } else {
    move(LINES - 1, 0);
    clrtoeol();
  }
}

void draw_now() {
  TerminalDisplay& d = display();
  const VideoState& v = video();
  const int rows = std::min({v.rows, LINES, static_cast<int>(d.rows_owed.size())});
  const int columns = std::min(screen_columns, COLS);
  // A changed row goes to curses whole, as cells placed without the per-character processing
  // of add_wch: a scrolled window changes every row of it.
  std::array<cchar_t, screen_columns> line{};
  for (int row = 1; row <= rows; ++row) {
    if (!d.rows_owed[static_cast<std::size_t>(row - 1)]) continue;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = cell_at(column, row);
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.character)), 0};
      const chtype attributes = attributes_for(cell.attribute);
      setcchar(&line[static_cast<std::size_t>(column - 1)], glyph, attributes & ~A_COLOR,
               static_cast<short>(PAIR_NUMBER(attributes)), nullptr);
    }
    mvadd_wchnstr(row - 1, 0, line.data(), columns);
    d.rows_owed[static_cast<std::size_t>(row - 1)] = false;
  }
  if (size_notice_showing()) draw_size_notice();
  const bool cursor_shown = v.cursor_row <= rows && v.cursor_column <= columns;
  curs_set(cursor_shown ? 1 : 0);
  if (cursor_shown) move(v.cursor_row - 1, v.cursor_column - 1);
  for (; d.bells_owed > 0; --d.bells_owed) beep();
  refresh();
  d.last_draw = IdleClock::now();
  d.draw_owed = false;
  send_output();
}

// A burst of changes is drawn at most once a frame; the rest is owed until the next change after
// the frame or until the program waits.
void present(const std::vector<bool>& changed_rows, int bells) {
  TerminalDisplay& d = display();
  if (d.rows_owed.size() < changed_rows.size()) d.rows_owed.resize(changed_rows.size());
  for (std::size_t row = 0; row < changed_rows.size(); ++row) {
    if (changed_rows[row]) d.rows_owed[row] = true;
  }
  d.bells_owed += bells;
  if (IdleClock::now() - d.last_draw < frame) {
    d.draw_owed = true;
    return;
  }
  draw_now();
}

void draw_owed() {
  TerminalDisplay& d = display();
  if (d.screen != nullptr && d.draw_owed) draw_now();
}

int resize_fd() {
  return display().screen ? display().resize_pipe[0] : -1;
}

// The size notice's time running out, or the next try at output the terminal has not taken.
IdleClock::time_point terminal_deadline() {
  const TerminalDisplay& d = display();
  if (d.screen == nullptr) return IdleClock::time_point::max();
  return std::min(size_notice_showing() ? d.size_notice_until : IdleClock::time_point::max(),
                  d.send_retry);
}

// A resize redraws the whole screen; the size notice's time running out redraws its row; output
// the terminal did not take is tried again.
bool handle_terminal_events() {
  TerminalDisplay& d = display();
  char drain[64];
  bool resized = false;
  while (d.resize_pipe[0] >= 0 && read(d.resize_pipe[0], drain, sizeof drain) > 0) resized = true;
  if (d.screen == nullptr) return false;
  if (resized) {
    winsize size{};
    if (ioctl(d.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    give_size_notice_once();
    clear();
    d.measure_whole_screen = true;
    mark_all_rows();
  }
  if (size_notice_showing() && IdleClock::now() >= d.size_notice_until) end_size_notice();
  draw_now();
  return false;
}

constexpr IdleSource terminal_screen{resize_fd, draw_owed, terminal_deadline,
                                     handle_terminal_events};

bool row_shows_something(int row) {
  for (int column = 1; column <= screen_columns; ++column) {
    const Cell& cell = cell_at(column, row);
    const bool blank = cell.character == ' ' || cell.character == 0;
    if (!blank || (cell.attribute & 0x70) != 0) return true;
  }
  return false;
}

// The sysop's shell goes on below everything the door left on the screen, overwriting none of
// it: when the last row holds something, a line feed moves it all up by one.
std::string cursor_below_the_screen() {
  const int shown = std::min(video().rows, LINES);
  int last = 0;
  for (int row = 1; row <= shown; ++row) {
    if (row_shows_something(row)) last = row;
  }
  const char* address = tigetstr(const_cast<char*>("cup"));
  if (address == nullptr || address == reinterpret_cast<const char*>(-1)) return "";
  const char* move = tiparm(address, std::min(last, LINES - 1), 0);
  if (move == nullptr) return "";
  std::string sequence = move;
  if (last >= LINES) sequence += "\r\n";
  return sequence;
}

// A program the door runs gets the terminal as the door found it. The door's screen stays on it,
// and the program goes on below it, so that what the door said last (how to come back) is in
// view.
int hand_over_terminal() {
  TerminalDisplay& d = display();
  if (d.screen == nullptr) return -1;
  const auto until = IdleClock::now() + hand_over_time;
  draw_owed();
  send_all_output(until);
  endwin();
  send_all_output(until, cursor_below_the_screen());
  tcsetattr(d.fd, TCSANOW, &d.original);
  return d.fd;
}

// Curses' terminal settings come back; the whole screen is drawn again, as after a resize, at the
// size the terminal may have taken meanwhile.
void take_back_terminal() {
  tcsetattr(display().fd, TCSANOW, &display().program_mode);
  on_winch(SIGWINCH);
  handle_terminal_events();
}

}  // namespace

const std::string& console_open_failure() {
  return display().open_failure;
}

std::string console_device_choice() {
  if (const char* setting = std::getenv("TESCONSOLE")) {
    // An attachable console draws on a terminal of its own that no sysop sits at for sure.
    if (std::strcmp(setting, "none") == 0 || console_attach_chosen()) return "";
    return setting;
  }
  const int probe = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return "";
  close(probe);
  return is_callers_line("/dev/tty") ? "" : "/dev/tty";
}

bool is_callers_line(std::string_view device) {
  dev_t console{};
  if (!device_id(device, console)) return false;
  for (int port = 1; port <= 8; ++port) {
    const std::string name = "TESCOM" + std::to_string(port);
    const char* line = std::getenv(name.c_str());
    dev_t id{};
    if (line != nullptr && device_id(line, id) && id == console) return true;
  }
  return false;
}

void console_start() {
  TerminalDisplay& d = display();
  if (!d.started) {
    d.started = true;
    const std::string device =
        console_attach_chosen() ? console_attach_open() : console_device_choice();
    if (!device.empty() && open_terminal(device)) {
      video_set_presenter(present);
      idle_add_source(&terminal_screen);
      keyboard_attach(d.fd);
      dos_exec_set_terminal(hand_over_terminal, take_back_terminal);
    }
    std::atexit(console_stop);
  }
  video_init(d.fd >= 0 ? terminal_rows(d.fd) : default_screen_rows);
  // The keyboard starts afresh with the screen: no key decoded for an earlier start remains.
  keyboard_init();
  if (d.screen) {
    give_size_notice_once();
    clear();
    d.measure_whole_screen = true;
    d.last_draw = IdleClock::time_point{};
    video_present();
  }
}

void console_stop() {
  TerminalDisplay& d = display();
  if (d.screen == nullptr) return;
  const auto until = IdleClock::now() + hand_over_time;
  draw_owed();
  send_all_output(until);
  video_set_presenter(nullptr);
  idle_remove_source(&terminal_screen);
  keyboard_attach(-1);
  set_fault_terminal_restore(nullptr);
  emergency_fd = -1;
  emergency_writer = -1;
  endwin();
  send_all_output(until, cursor_below_the_screen());
  delscreen(d.screen);
  d.screen = nullptr;
  fclose(d.out);
  fclose(d.in);
  d.out = d.in = nullptr;
  tcsetattr(d.fd, TCSANOW, &d.original);
  stop_resize_notices();
  close(d.writer);
  d.writer = -1;
  close(d.fd);
  d.fd = -1;
}

void console_notice_resize() noexcept {
  on_winch(SIGWINCH);
}

// Written without waiting: a frozen terminal must not hold up a fatal end.
void console_emergency_restore() noexcept {
  const int fd = emergency_fd;
  if (fd < 0) return;
  emergency_fd = -1;
  [[maybe_unused]] const auto n = write(emergency_writer, emergency_sequence, emergency_length);
  tcsetattr(fd, TCSANOW, &emergency_termios);
}

}  // namespace platform
