#include "platform/console/console_attach.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/console/attach_protocol.h"
#include "platform/console/console_display.h"
#include "platform/host_log.h"

namespace platform {

namespace {

// What the sysop's side may fall behind by before it is given a whole new screen instead of the
// rest: a slow link never holds up the console.
constexpr std::size_t max_screen_backlog = 1 << 20;
// Keys the console has not read yet; more are dropped, as a full keyboard would.
constexpr std::size_t max_key_backlog = 4096;
// A connection has this long to say what it wants.
constexpr auto hello_time = std::chrono::seconds(5);
// At exit, the last screen has this long to reach the sysop.
constexpr auto farewell_time = std::chrono::seconds(2);

struct Connection {
  int fd = -1;
  AttachFrameReader reader;
  std::string outbox;
  std::chrono::steady_clock::time_point accepted{};
  bool open() const { return fd >= 0; }
  void close_now() {
    if (fd >= 0) close(fd);
    fd = -1;
    reader = AttachFrameReader{};
    outbox.clear();
  }
};

struct AttachServer {
  int master = -1;
  int slave = -1;  // held open, so the master never reads as hung up between terminals
  int wake = -1;
  std::thread thread;

  // Shared with the main line.
  std::mutex mutex;
  int listener = -1;
  std::string socket_path;
  AttachAbout about;
  int allowed_group = -1;  // besides the door's user and root; -1 for none
  bool stopping = false;

  // The thread's own.
  Connection sysop, newcomer;
  std::string keys;  // for the console, not yet taken by the pseudo-terminal
  bool screen_owed = false;
};

AttachServer& server() {
  static AttachServer state;
  return state;
}

void wake_thread() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(server().wake, &one, sizeof one);
}

// Best effort on a non-blocking socket: a frame for someone who is being let go.
void send_and_close(Connection& connection, const std::string& frame) {
  [[maybe_unused]] const auto n = send(connection.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  connection.close_now();
}

bool peer_may_attach(int fd, int group, uid_t& uid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  uid = credentials.uid;
  if (credentials.uid == geteuid() || credentials.uid == 0) return true;
  if (group < 0) return false;
  if (credentials.gid == static_cast<gid_t>(group)) return true;
  // The peer's supplementary groups as they were when it connected; ERANGE says how many.
  std::vector<gid_t> groups(64);
  length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) {
    if (errno != ERANGE) return false;
    groups.resize(length / sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) return false;
  }
  groups.resize(length / sizeof(gid_t));
  for (const gid_t member_of : groups) {
    if (member_of == static_cast<gid_t>(group)) return true;
  }
  return false;
}

void take_newcomer(int listener) {
  AttachServer& s = server();
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  Connection arriving;
  arriving.fd = fd;
  uid_t uid = 0;
  std::lock_guard lock(s.mutex);
  if (!peer_may_attach(fd, s.allowed_group, uid)) {
    send_and_close(
        arriving, attach_frame(AttachFrame::refused, "uid " + std::to_string(uid) +
                                                         " may not attach to the console of node " +
                                                         s.about.node));
    return;
  }
  // One connection at a time says what it wants; one still silent gives way.
  s.newcomer.close_now();
  s.newcomer.fd = fd;
  s.newcomer.accepted = std::chrono::steady_clock::now();
}

// The sysop's terminal size (a size the terminal does not know is no size) and a redraw: the
// pseudo-terminal is not the door's controlling terminal, so the kernel tells nobody.
void set_size(const AttachHello& size) {
  if (size.columns != 0 && size.rows != 0) {
    winsize window{};
    window.ws_col = size.columns;
    window.ws_row = size.rows;
    ioctl(server().master, TIOCSWINSZ, &window);
  }
  console_notice_resize();
}

void answer_newcomer(const AttachHello& hello) {
  AttachServer& s = server();
  std::lock_guard lock(s.mutex);
  if (hello.purpose == AttachPurpose::ask) {
    send_and_close(s.newcomer, attach_about_frame(s.about));
    return;
  }
  if (s.sysop.open())
    send_and_close(s.sysop, attach_frame(AttachFrame::ended, "another sysop took over"));
  s.sysop.fd = s.newcomer.fd;
  s.newcomer.fd = -1;
  s.newcomer.close_now();
  s.about.attached = true;
  s.screen_owed = false;
  set_size(hello);
}

void detach() {
  AttachServer& s = server();
  s.sysop.close_now();
  std::lock_guard lock(s.mutex);
  s.about.attached = false;
}

// False when the connection has ended or spoke out of turn.
bool read_connection(Connection& connection) {
  char buffer[4096];
  const ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n > 0) connection.reader.add(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

void serve_newcomer() {
  AttachServer& s = server();
  if (!read_connection(s.newcomer)) return s.newcomer.close_now();
  AttachFrame type{};
  std::string payload;
  if (!s.newcomer.reader.next(type, payload)) return;
  const auto hello = type == AttachFrame::hello ? parse_attach_hello(payload) : std::nullopt;
  if (!hello) {
    return send_and_close(s.newcomer, attach_frame(AttachFrame::refused,
                                                   "not a hello of protocol version " +
                                                       std::to_string(attach_protocol_version)));
  }
  answer_newcomer(*hello);
}

void serve_sysop() {
  AttachServer& s = server();
  if (!read_connection(s.sysop)) return detach();
  AttachFrame type{};
  std::string payload;
  while (s.sysop.reader.next(type, payload)) {
    if (type == AttachFrame::keys) {
      s.keys.append(payload, 0, max_key_backlog - std::min(max_key_backlog, s.keys.size()));
    } else if (const auto size =
                   type == AttachFrame::size ? parse_attach_size(payload) : std::nullopt) {
      set_size(*size);
    } else {
      return detach();
    }
  }
}

// What the console wrote: for the sysop, or for nobody.
void drain_screen() {
  AttachServer& s = server();
  char buffer[16384];
  ssize_t n;
  while ((n = read(s.master, buffer, sizeof buffer)) > 0) {
    if (!s.sysop.open()) continue;
    if (s.sysop.outbox.size() > max_screen_backlog) {
      // Too far behind to catch up: the rest is dropped and the screen drawn again once the
      // link has room.
      s.sysop.outbox.clear();
      s.screen_owed = true;
    }
    if (!s.screen_owed)
      s.sysop.outbox += attach_frame(AttachFrame::screen, {buffer, static_cast<std::size_t>(n)});
  }
}

void send_outbox() {
  AttachServer& s = server();
  const ssize_t n = send(s.sysop.fd, s.sysop.outbox.data(), s.sysop.outbox.size(), MSG_NOSIGNAL);
  if (n < 0 && errno != EAGAIN && errno != EINTR) return detach();
  if (n > 0) s.sysop.outbox.erase(0, static_cast<std::size_t>(n));
  if (s.sysop.outbox.empty() && s.screen_owed) {
    s.screen_owed = false;
    console_notice_resize();
  }
}

void hand_keys_over() {
  AttachServer& s = server();
  const ssize_t n = write(s.master, s.keys.data(), s.keys.size());
  if (n > 0) s.keys.erase(0, static_cast<std::size_t>(n));
}

// The last screen goes to the sysop, who is then told the door has ended.
void say_farewell() {
  AttachServer& s = server();
  drain_screen();
  const auto until = std::chrono::steady_clock::now() + farewell_time;
  while (s.sysop.open() && !s.sysop.outbox.empty() && std::chrono::steady_clock::now() < until) {
    pollfd out{s.sysop.fd, POLLOUT, 0};
    if (poll(&out, 1, 100) > 0) send_outbox();
  }
  if (s.sysop.open())
    send_and_close(s.sysop, attach_frame(AttachFrame::ended, "the door has ended"));
  s.newcomer.close_now();
}

void serve() {
  AttachServer& s = server();
  // The signals the door acts on are the main line's; a thread that only copies bytes has no
  // use for them.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGCHLD})
    sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  for (;;) {
    int listener;
    {
      std::lock_guard lock(s.mutex);
      if (s.stopping) break;
      listener = s.listener;
    }
    enum { wake, screen, listening, sysop, newcomer, slots };
    pollfd fds[slots] = {
        {s.wake, POLLIN, 0},
        {s.master, static_cast<short>(POLLIN | (s.keys.empty() ? 0 : POLLOUT)), 0},
        {listener, POLLIN, 0},
        {s.sysop.fd, static_cast<short>(POLLIN | (s.sysop.outbox.empty() ? 0 : POLLOUT)), 0},
        {s.newcomer.fd, POLLIN, 0},
    };
    int timeout = -1;
    if (s.newcomer.open()) {
      const auto left = s.newcomer.accepted + hello_time - std::chrono::steady_clock::now();
      timeout =
          std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    if (poll(fds, slots, timeout) < 0) continue;
    if (fds[wake].revents) {
      std::uint64_t taken;
      [[maybe_unused]] const auto n = read(s.wake, &taken, sizeof taken);
    }
    if (fds[screen].revents & POLLIN) drain_screen();
    if (fds[screen].revents & POLLOUT) hand_keys_over();
    if (s.sysop.open() && (fds[sysop].revents & POLLOUT)) send_outbox();
    if (s.sysop.open() && (fds[sysop].revents & (POLLIN | POLLHUP | POLLERR))) serve_sysop();
    if (s.newcomer.open() && fds[newcomer].revents) serve_newcomer();
    if (s.newcomer.open() && std::chrono::steady_clock::now() >= s.newcomer.accepted + hello_time)
      s.newcomer.close_now();
    // Last, so that a newcomer that was just let go is not mistaken for the one accepted here.
    if (fds[listening].revents & POLLIN) take_newcomer(listener);
  }
  say_farewell();
}

// At exit, after the console has left its last screen on the pseudo-terminal.
void stop_serving() {
  AttachServer& s = server();
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  wake_thread();
  if (s.thread.joinable()) s.thread.join();
  std::lock_guard lock(s.mutex);
  if (s.listener >= 0) {
    unlink(s.socket_path.c_str());
    close(s.listener);
    s.listener = -1;
  }
}

bool parse_node(std::string_view text, unsigned& node) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 5) return false;
  node = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    node = node * 10 + static_cast<unsigned>(digit - '0');
  }
  return node >= 1 && node <= 65535;
}

// The socket directory, made when it is missing; "" and the reason told when it will not do.
bool prepare_directory(const std::string& directory, std::string_view node) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    host_log_line("console of node " + std::string(node) + " not offered: " + directory + ": " +
                  std::strerror(errno));
    return false;
  }
  const std::string problem = attach_directory_problem(directory, geteuid());
  if (problem.empty()) return true;
  host_log_line("console of node " + std::string(node) + " not offered: " + directory + ": " +
                problem);
  return false;
}

// Binds the node's socket, taking the place of one a killed door left. -1 and the reason told
// when it cannot be had.
int bind_socket(const std::string& path, std::string_view node) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto told = [&](const std::string& reason) {
    host_log_line("console of node " + std::string(node) + " not offered: " + path + ": " + reason);
    return -1;
  };
  if (path.size() >= sizeof address.sun_path) return told("name too long for a socket");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return told(std::strerror(errno));
  auto bound = [&] {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool ok = bound();
  if (!ok && errno == EADDRINUSE) {
    struct stat info {};
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                            sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      close(fd);
      return told("another door serves this node's console");
    }
    // Nobody answers there: a socket is what a killed door left; anything else stays.
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
    ok = bound();
  }
  if (!ok) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return told(reason);
  }
  if (listen(fd, 4) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return told(reason);
  }
  return fd;
}

}  // namespace

bool console_attach_chosen() {
  const char* setting = std::getenv("TESCONSOLE");
  return setting != nullptr &&
         (std::strcmp(setting, "attach") == 0 || std::strncmp(setting, "attach:", 7) == 0);
}

std::string console_attach_open() {
  AttachServer& s = server();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char slave_path[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave_path, sizeof slave_path) != 0) {
    if (master >= 0) close(master);
    return "";
  }
  winsize window{};
  window.ws_col = 80;
  window.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &window);
  // Without a slave side held open, the master would read as hung up whenever the console's is
  // closed, and the thread would spin on it.
  const int slave = open(slave_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (slave < 0 || wake < 0) {
    for (const int fd : {master, slave, wake}) {
      if (fd >= 0) close(fd);
    }
    return "";
  }
  s.master = master;
  s.slave = slave;
  s.wake = wake;
  // Set before the thread starts, while nothing else reads the environment; the sysop's shell
  // on this terminal inherits it.
  setenv("TERM", "xterm-256color", 1);
  s.thread = std::thread(serve);
  std::atexit(stop_serving);
  return slave_path;
}

void console_attach_offer(std::string_view node_text, std::string_view caller) {
  AttachServer& s = server();
  if (s.master < 0) return;
  unsigned node = 0;
  if (!parse_node(node_text, node)) {
    host_log_line("console not offered: the node \"" + std::string(node_text) +
                  "\" is not a number from 1 to 65535");
    return;
  }
  const std::string directory = attach_directories().front();
  const std::string node_name = std::to_string(node);
  if (!prepare_directory(directory, node_name)) return;
  const std::string path = attach_socket_path(directory, node);
  const int fd = bind_socket(path, node_name);
  if (fd < 0) return;

  // A directory that lets its group in lets the group's members attach; the socket follows it.
  struct stat info {};
  int group = -1;
  if (stat(directory.c_str(), &info) == 0 && (info.st_mode & S_IXGRP) != 0) {
    group = static_cast<int>(info.st_gid);
    if (chown(path.c_str(), static_cast<uid_t>(-1), info.st_gid) != 0) {
      group = -1;
      host_log_line("console of node " + node_name + ": only the door's user may attach: " + path +
                    " cannot take the group of " + directory +
                    " (make the directory set-group-ID)");
    }
  }
  chmod(path.c_str(), group >= 0 ? 0660 : 0600);

  {
    std::lock_guard lock(s.mutex);
    if (s.listener >= 0) {
      unlink(s.socket_path.c_str());
      close(s.listener);
    }
    s.listener = fd;
    s.socket_path = path;
    s.about.node = node_name;
    s.about.caller = caller;
    s.about.since = std::time(nullptr);
    s.allowed_group = group;
  }
  wake_thread();
}

}  // namespace platform
