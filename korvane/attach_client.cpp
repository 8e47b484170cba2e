/*
 * Joins the terminal to a door's console over a Unix socket, or lists the consoles that answer.
 * attach_command chooses between the two by its argument; both connect through connect_console,
 * which checks who is at the other end before a byte is sent, and then open with a hello frame
 * stating their purpose. An attach then runs one poll loop over the socket, the keyboard and a
 * signal pipe: screen frames go to the terminal, keys and size changes go to the door. Whatever
 * ends the loop comes back as an Ending, so the terminal is restored in one place before the
 * outcome is told.
 */
#include "korvane/attach_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/attach_protocol.h"

namespace korvane {

namespace {

using platform::AttachFrame;
using platform::AttachFrameReader;

void say(const std::string& text) {
  std::fprintf(stderr, "korvane: %s\n", text.c_str());
}

// Five digits at most keep the value within 99999, so the atoi calls that follow this test cannot
// overflow. A longer run of digits counts as a path in attach_command.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The directory part of a path: "/run/x/node3" gives "/run/x", "/node3" gives "/", and a bare
// "node3" gives ".", the current directory.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A connection to a console's socket, or -1 with the reason told in words a sysop can act on.
int connect_console(const std::string& path, const std::string& what, bool quiet = false) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, because the copy below takes the closing zero byte along.
  if (path.size() >= sizeof address.sun_path) {
    if (!quiet) say(path + ": name too long for a socket");
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Kept before close, which may overwrite errno; the messages below depend on the connect
    // error.
    const int error = errno;
    close(fd);
    if (quiet) return -1;
    if (error == ENOENT)
      say("no door serves " + what + " (there is no " + path + ")");
    else if (error == ECONNREFUSED)
      say("the door that served " + what + " has ended (" + path + " is what it left)");
    else
      say(path + ": " + std::strerror(error));
    return -1;
  }
  // Keys typed here may be a password for the shell: they go only to a door of the user whose
  // directory holds the socket, in a directory nobody else may write to.
  ucred door{};
  socklen_t length = sizeof door;
  // An empty problem means the connection may be used. A failed credentials call counts as a
  // problem as well, so an unknown peer is turned away like a wrong one.
  const std::string problem =
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &door, &length) != 0
          ? std::string(std::strerror(errno))
          : platform::attach_directory_problem(directory_of(path), door.uid);
  if (!problem.empty()) {
    close(fd);
    if (!quiet) say(path + ": not a door's console: its directory is " + problem);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return; the listing does not ignore SIGPIPE, so without the flag a door that vanished
// would end the program.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The door's answer to a question: its about frame, or nullopt (refused, gone, or silent for
// two seconds).
std::optional<platform::AttachAbout> ask(int fd) {
  if (!send_all(fd, platform::attach_hello_frame({platform::AttachPurpose::ask, 0, 0})))
    return std::nullopt;
  AttachFrameReader reader;
  char buffer[512];
  for (;;) {
    AttachFrame type{};
    std::string payload;
    // Frames already gathered are taken before waiting again, since a frame may arrive in pieces.
    // The two seconds apply to each wait, so every arriving piece starts them anew.
    if (reader.next(type, payload)) {
      if (type != AttachFrame::about) return std::nullopt;
      return platform::parse_attach_about(payload);
    }
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 2000) <= 0) return std::nullopt;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    reader.add({buffer, static_cast<std::size_t>(n)});
  }
}

// The node number in a socket's file name, or 0 for other entries: "node12" gives 12, "node" and
// "nodes" give 0. As 0 means no node, "node0" is passed over too.
unsigned node_of_entry(std::string_view name) {
  if (!name.starts_with("node") || !all_digits(name.substr(4))) return 0;
  return static_cast<unsigned>(std::atoi(std::string(name.substr(4)).c_str()));
}

std::string joined(const std::vector<std::string>& directories) {
  std::string text;
  for (const std::string& directory : directories) text += (text.empty() ? "" : " or ") + directory;
  return text;
}

int list_consoles(const std::vector<std::string>& directories) {
  std::vector<std::pair<unsigned, std::string>> sockets;
  for (const std::string& directory : directories) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      if (const unsigned node = node_of_entry(entry->d_name))
        sockets.emplace_back(node, platform::attach_socket_path(directory, node));
    }
    closedir(listing);
  }
  // Pairs sort by number first, so node 9 comes before node 10, and by path when two directories
  // hold the same node.
  std::ranges::sort(sockets);
  bool heading = false;
  for (const auto& [node, path] : sockets) {
    const int fd = connect_console(path, "", true);
    // Sockets that cannot be connected to, such as those left by an ended door, are skipped
    // without a word. One that connects but gives no usable answer still gets a row below.
    if (fd < 0) continue;
    const auto about = ask(fd);
    close(fd);
    // The heading waits for the first door that accepts a connection, so its absence after the
    // loop means that there was none.
    if (!heading) {
      std::printf("%-5s %-30s %-17s %s\n", "Node", "Caller", "Since", "Sysop");
      heading = true;
    }
    if (!about) {
      std::printf("%-5u %-30s %-17s %s\n", node, "(may not attach)", "", "");
      continue;
    }
    char since[32] = "";
    const std::tm* local = std::localtime(&about->since);
    if (local != nullptr) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M", local);
    std::printf("%-5s %-30s %-17s %s\n", about->node.c_str(), about->caller.c_str(), since,
                about->attached ? "attached" : "-");
  }
  if (!heading) say("no door offers its console in " + joined(directories));
  return 0;
}

// Signals that end the attach, and the terminal's new size: told through a pipe, so that the
// loop below restores the terminal itself.
int signal_pipe[2] = {-1, -1};

// Only write is called because a handler may use nothing but async-signal-safe functions. The
// signal's number travels as one byte, which run_attached reads back.
void on_signal(int number) {
  const auto byte = static_cast<char>(number);
  [[maybe_unused]] const auto n = write(signal_pipe[1], &byte, 1);
}

// Holds the terminal's settings from before the attach. The raw flag is set only once the change
// has succeeded, so restore does nothing after a failed start or when called twice.
struct RawTerminal {
  termios original{};
  bool raw = false;

  bool start() {
    if (tcgetattr(STDIN_FILENO, &original) != 0) return false;
    termios settings = original;
    // Raw mode also stops the terminal from making signals out of keys, so Ctrl-C reaches the door
    // as a byte like any other key.
    cfmakeraw(&settings);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) != 0) return false;
    raw = true;
    return true;
  }
  // The door's screen stays, with the cursor below it in plain colours.
  void restore() {
    if (!raw) return;
    raw = false;
    winsize size{};
    const int rows = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row ? size.ws_row : 25;
    // Resets the colours, shows the cursor, goes to the last row and scrolls one line. With 24
    // rows the move is ESC[24;1H; a terminal that reports no rows is taken to have 25.
    const std::string leave = "\x1b[0m\x1b[?25h\x1b[" + std::to_string(rows) + ";1H\r\n";
    write_all(STDOUT_FILENO, leave);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &original);
  }
};

std::string size_frame() {
  winsize size{};
  // The winsize fields begin with rows and then columns, so the fallback is 25 rows of 80, while
  // the frame takes the columns first.
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{25, 80, 0, 0};
  return platform::attach_size_frame(size.ws_col, size.ws_row);
}

enum class Ending { detached, door_said, refused, lost };

// One attach: the socket and the reader that keeps an incomplete frame between calls. Both methods
// answer nullopt to go on, also when a signal interrupted the read.
struct Session {
  int door = -1;
  AttachFrameReader reader;
  std::string told;  // the reason the door gave for an end

  // What the door sent; an ending when it says or does end.
  std::optional<Ending> from_door() {
    char buffer[65536];
    const ssize_t n = recv(door, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n <= 0) return Ending::lost;
    reader.add({buffer, static_cast<std::size_t>(n)});
    AttachFrame type{};
    std::string payload;
    // One read may bring several frames. They are handled in order, so a last screen sent ahead of
    // the end is still shown; frames after the end are dropped.
    while (reader.next(type, payload)) {
      if (type == AttachFrame::screen) {
        write_all(STDOUT_FILENO, payload);
      } else if (type == AttachFrame::ended || type == AttachFrame::refused) {
        told = payload;
        return type == AttachFrame::ended ? Ending::door_said : Ending::refused;
      }
    }
    return std::nullopt;
  }

  // What the sysop typed, up to the detach key.
  std::optional<Ending> from_sysop() {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return std::nullopt;
    // The sysop's terminal hung up: for the door, a detach.
    if (n <= 0) return Ending::detached;
    const std::string_view typed(buffer, static_cast<std::size_t>(n));
    const std::size_t detach = typed.find(detach_key);
    // Without the detach key, find gives npos and substr keeps everything. With it, only the keys
    // before it are sent: for "ab", Ctrl-], "cd" the door gets "ab", and "cd" is dropped.
    const std::string_view keys = typed.substr(0, detach);
    if (!keys.empty() && !send_all(door, platform::attach_frame(AttachFrame::keys, keys)))
      return Ending::lost;
    if (detach != std::string_view::npos) return Ending::detached;
    return std::nullopt;
  }
};

Ending run_attached(Session& session) {
  for (;;) {
    pollfd fds[3] = {
        {session.door, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      // The handler has already put its byte in the pipe, so the next poll reports the signal.
      if (errno == EINTR) continue;
      return Ending::lost;
    }
    // Any event counts, not just POLLIN: a hang-up must lead to the read that finds the connection
    // closed. The door comes first, so the reason it gave is read before keys are sent to a closed
    // socket.
    if (fds[0].revents) {
      if (const auto ending = session.from_door()) return *ending;
    }
    if (fds[1].revents) {
      if (const auto ending = session.from_sysop()) return *ending;
    }
    if (fds[2].revents) {
      char number = 0;
      if (read(signal_pipe[0], &number, 1) == 1 && number != SIGWINCH) return Ending::detached;
      if (!send_all(session.door, size_frame())) return Ending::lost;
    }
  }
}

int attach_console(const std::string& path, const std::string& what) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    say("--attach needs a terminal to show the console on");
    return 1;
  }
  Session session;
  session.door = connect_console(path, what);
  if (session.door < 0) return 1;
  // The pipe must exist before the handlers are installed, since they write to it. A signal that
  // arrives before the loop starts then waits there as a byte.
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    sigaction(number, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);

  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{25, 80, 0, 0};
  // A door that refuses may have closed before the hello is through; its reason is read below
  // all the same.
  [[maybe_unused]] const bool sent = send_all(
      session.door,
      platform::attach_hello_frame({platform::AttachPurpose::attach, size.ws_col, size.ws_row}));
  RawTerminal terminal;
  if (!terminal.start()) {
    say(std::string("could not set the terminal raw: ") + std::strerror(errno));
    return 1;
  }
  const Ending ending = run_attached(session);
  // Must come before the messages below: raw mode leaves line feeds without a carriage return, so
  // they would run down the screen in steps.
  terminal.restore();
  close(session.door);
  switch (ending) {
    case Ending::detached:
      say("detached from " + what + "; the door goes on");
      return 0;
    case Ending::door_said:
      say(what + ": " + session.told);
      return 0;
    case Ending::refused:
      say(what + ": refused: " + session.told);
      return 1;
    case Ending::lost:
      break;
  }
  say(what + ": the door closed the connection");
  return 1;
}

}  // namespace

int attach_command(int argc, const char* const* argv) {
  if (argc > 1) {
    say("--attach takes one node number, socket or directory");
    return 1;
  }
  const std::vector<std::string> directories = platform::attach_directories();
  if (argc == 0) return list_consoles(directories);
  const std::string target = argv[0];
  struct stat info {};
  // Digits win over files, so a socket or directory whose name is a short number has to be given
  // as a path, such as ./12.
  if (all_digits(target)) {
    const unsigned node = static_cast<unsigned>(std::atoi(target.c_str()));
    const std::string what = "the console of node " + std::to_string(node);
    for (const std::string& directory : directories) {
      const std::string path = platform::attach_socket_path(directory, node);
      // The first directory with an entry for the node decides, even if its door has ended;
      // connect_console then tells why it cannot be reached.
      if (lstat(path.c_str(), &info) == 0) return attach_console(path, what);
    }
    say("no door serves " + what + " (there is no node" + std::to_string(node) + " in " +
        joined(directories) + ")");
    return 1;
  }
  if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return list_consoles({target});
  return attach_console(target, target);
}

}  // namespace korvane
