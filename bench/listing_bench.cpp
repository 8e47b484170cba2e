// The door's listing of a full board (255 nodes), run as the real program:
// - headless, for a caller whose line is gone: the whole listing is produced and the door closes
//   down without waiting, so the child's CPU time is the cost of one run;
// - on a terminal in local mode: the time from the start of the program to its first output and
//   to "Press (Enter) to continue:", and the bytes the terminal was sent until then;
// - for a caller on a socket line (TESCOM1=fd:N, the door's interrupt driver): the time to the
//   prompt, the bytes per second the caller received and the door's CPU time; the time from a
//   key the caller types at the prompt to its echo arriving back (median, 99th percentile, worst);
//   the door's CPU time and wake-ups (all threads) while it waits at the prompt, alone and with
//   255 doors at once (IDLE_SECONDS, default 60), beside cat(1) blocked on a silent socket.
// KORVANE_BIN names the program (default: the korvane of the build this benchmark belongs to).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "nodefiles/node_records.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

constexpr int full_board = 255;

using Clock = std::chrono::steady_clock;

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename Bytes>
std::string as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The caller, written afresh for each run: a run that ends without carrier blanks the file. She
// logged on this minute, so her hour lasts through every run.
void write_caller(const std::filesystem::path& dir) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  kit::session::PcboardSysRecord sys;
  sys.fill(' ');
  sys.set(PcboardSysFields::display_flag, "-1");
  sys.set(PcboardSysFields::graphics_mode, 'Y');
  sys.set(PcboardSysFields::port_speed, "2400");
  sys.set(PcboardSysFields::connect_speed, "2400");
  sys.set(PcboardSysFields::user_number, 2);
  sys.set(PcboardSysFields::first_name, "SYSOP");
  sys.set(PcboardSysFields::full_name, "SYSOP");
  sys.set(PcboardSysFields::minutes_allowed, 60);
  sys.set(PcboardSysFields::logon_minute,
          static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min));
  sys.set(PcboardSysFields::minutes_adjust, 0);
  sys.set(PcboardSysFields::conference_minutes, 0);
  sys.set(PcboardSysFields::credit_minutes, 0);
  write_file(dir / "PCBOARD.SYS", as_text(sys.bytes()));
}

// A board with every node busy: a caller, a city, the time on and a door. Its comm port and the
// door's serial driver (line 1 of DOOR.CNF) are given.
std::filesystem::path make_board(int node_count = full_board, const std::string& comm_port = "NONE",
                                 const std::string& driver = "BIOS") {
  char pattern[] = "/tmp/listing-benchXXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::string usernet, volpix;
  const char activities[] = " ATDEUOPRGL";
  for (int n = 1; n <= node_count; ++n) {
    std::string number = std::to_string(n);
    nodefiles::UsernetRecord u;
    u.set(nodefiles::UsernetFields::status, static_cast<std::uint8_t>(activities[n % 11]));
    u.bytes()[1] = ' ';
    u.set(nodefiles::UsernetFields::node, number);
    u.set(nodefiles::UsernetFields::name, "CALLER NUMBER " + number);
    u.set(nodefiles::UsernetFields::city, "CITY " + number);
    usernet += as_text(u.bytes());
    nodefiles::NodeActivityRecord v;
    v.set(nodefiles::NodeActivityFields::name, "CALLER NUMBER " + number);
    v.set(nodefiles::NodeActivityFields::city, "CITY " + number);
    v.set(nodefiles::NodeActivityFields::time_on, "12-22-26 (10:15)");
    v.set(nodefiles::NodeActivityFields::door, "DOOR " + number);
    volpix += as_text(v.bytes());
  }
  write_file(dir / "USERNET.DAT", usernet);
  write_file(dir / "VOLPIX.DAT", volpix);

  std::vector<std::string> lines(180);
  lines[0] = "*** PCBoard Version 14.5 data file ***";
  lines[1] = "SYSOP";
  lines[4] = "-1";
  lines[28] = (dir / "USERS").string();
  lines[51] = comm_port;
  lines[95] = ".ZIP";
  lines[109] = "37;40";
  lines[110] = "1";
  std::string dat;
  for (const std::string& line : lines) dat += line + "\r\n";
  write_file(dir / "PCBOARD.DAT", dat);

  kit::session::UserRecord user;
  user.fill(' ');
  user.set(UserFields::name, "SYSOP");
  user.set(UserFields::expiry_date, "000000");
  user.set(UserFields::security_level, 110);
  write_file(dir / "USERS", as_text(user.bytes()) + as_text(user.bytes()));

  write_file(dir / "DOOR.CNF", driver + "\r\n" + (dir / "USERNET.DAT").string() + "\r\n" +
                                   (dir / "VOLPIX.DAT").string() + "\r\n");
  return dir;
}

std::string korvane_bin() {
  if (const char* bin = std::getenv("KORVANE_BIN")) return std::filesystem::absolute(bin).string();
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "korvane")
      .string();
}

// The door in dir, on the terminal (a pseudo-terminal's master side), or headless when that is -1;
// a caller's line, when given, is COM1's (the descriptor is inherited).
pid_t spawn(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
            int terminal, int line = -1) {
  std::string bin = korvane_bin();
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (terminal >= 0) {
    setsid();
    int slave = open(ptsname(terminal), O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    close(terminal);
  } else {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    setenv("TESCONSOLE", "none", 1);
  }
  if (line >= 0) {
    fcntl(line, F_SETFD, 0);  // the one line this door inherits
    setenv("TESCOM1", ("fd:" + std::to_string(line)).c_str(), 1);
  }
  std::vector<char*> argv{bin.data()};
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The run with no nodes is the cost of starting and closing down; the difference is the listing's.
void BM_ListingCpuHeadless(benchmark::State& state) {
  std::filesystem::path dir = make_board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    write_caller(dir);
    pid_t pid = spawn(dir, {"DOOR.CNF", dir.string()}, -1);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError(("the door failed: " + std::to_string(status)).c_str());
    state.SetIterationTime(cpu_seconds(usage));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListingCpuHeadless)
    ->Arg(0)
    ->Arg(full_board)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Appends what the program writes next; false when the terminal or line closed or stayed silent.
bool read_more(int terminal, std::string& seen) {
  char buffer[4096];
  pollfd p{terminal, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) return false;
  ssize_t got = read(terminal, buffer, sizeof buffer);
  if (got <= 0) return false;
  seen.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void BM_LocalStartAndListing(benchmark::State& state) {
  std::filesystem::path dir = make_board();
  double first_output = 0, prompt = 0, drawn = 0;
  for (auto _ : state) {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(terminal);
    unlockpt(terminal);
    winsize size{25, 80, 0, 0};
    ioctl(terminal, TIOCSWINSZ, &size);
    auto start = Clock::now();
    pid_t pid = spawn(dir, {"DOOR.CNF", dir.string(), "LOCAL"}, terminal);
    std::string seen;
    bool ok = read_more(terminal, seen);
    auto first = Clock::now();
    while (ok && seen.find("continue:") == std::string::npos) ok = read_more(terminal, seen);
    auto shown = Clock::now();
    if (!ok) state.SkipWithError("no prompt");
    first_output += std::chrono::duration<double>(first - start).count();
    prompt += std::chrono::duration<double>(shown - start).count();
    drawn += static_cast<double>(seen.size());
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    if (write(terminal, "\r", 1) != 1) state.SkipWithError("no terminal");
    while (read_more(terminal, seen)) {
    }
    waitpid(pid, nullptr, 0);
    close(terminal);
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["first_output_ms"] = 1000 * first_output / runs;
  state.counters["prompt_ms"] = 1000 * prompt / runs;
  state.counters["terminal_bytes"] = drawn / runs;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LocalStartAndListing)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The door started for a caller on a socket line, read up to its Enter prompt.
struct LineSession {
  explicit LineSession(const std::filesystem::path& dir) {
    write_caller(dir);
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    start = Clock::now();
    pid = spawn(dir, {"DOOR.CNF", dir.string()}, -1, ends[0]);
    close(ends[0]);
    caller = ends[1];
    bool ok = true;
    while (ok && seen.find("continue:") == std::string::npos) ok = read_more(caller, seen);
    prompt = Clock::now();
    at_prompt = ok;
  }
  // The caller's Enter ends the door; its CPU time in seconds.
  double finish() {
    if (write(caller, "\r", 1) != 1) return 0;
    std::string rest;
    while (read_more(caller, rest)) {
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(caller);
    return cpu_seconds(usage);
  }
  pid_t pid;
  int caller;
  std::string seen;
  Clock::time_point start, prompt;
  bool at_prompt;
};

void BM_ListingOverSocketLine(benchmark::State& state) {
  std::filesystem::path dir = make_board(full_board, "COM1", "INTERRUPT");
  double bytes = 0, elapsed = 0, cpu = 0;
  for (auto _ : state) {
    LineSession session(dir);
    if (!session.at_prompt) state.SkipWithError("no prompt on the caller's line");
    elapsed += seconds_between(session.start, session.prompt);
    bytes += static_cast<double>(session.seen.size());
    state.SetIterationTime(seconds_between(session.start, session.prompt));
    cpu += session.finish();
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["line_bytes"] = bytes / runs;
  state.counters["bytes_per_second"] = bytes / elapsed;
  state.counters["cpu_ms_per_run"] = 1000 * cpu / runs;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListingOverSocketLine)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A key the caller types at the prompt, until the line editor's echo is back; each key is then
// rubbed out again, so the answer never fills.
void BM_KeyToEcho(benchmark::State& state) {
  std::filesystem::path dir = make_board(1, "COM1", "INTERRUPT");
  LineSession session(dir);
  if (!session.at_prompt) state.SkipWithError("no prompt on the caller's line");
  std::vector<double> latencies;
  for (auto _ : state) {
    for (const char* key : {"x", "\b"}) {
      std::string echo;
      auto typed = Clock::now();
      if (write(session.caller, key, 1) != 1) state.SkipWithError("line closed");
      while (echo.find(key[0]) == std::string::npos && read_more(session.caller, echo)) {
      }
      if (key[0] == 'x') latencies.push_back(seconds_between(typed, Clock::now()));
      // The rub-out's echo ends with a backspace too: wait for all of it.
      while (key[0] == '\b' && echo.find("\b \b") == std::string::npos &&
             read_more(session.caller, echo)) {
      }
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = 1e6 * latencies[latencies.size() / 2];
  state.counters["p99_us"] = 1e6 * latencies[latencies.size() * 99 / 100];
  state.counters["max_us"] = 1e6 * latencies.back();
  session.finish();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeyToEcho)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Nanoseconds the process has run on a CPU.
double cpu_ns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  double ran = 0;
  stat >> ran;
  return ran;
}

// Times the process's threads have been put back on a CPU: each wake-up from a sleep and each
// time the scheduler took the CPU away, summed over all its threads.
double wake_ups(pid_t pid) {
  double count = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:"))
        count += std::atof(line.substr(line.find(':') + 1).c_str());
    }
  }
  return count;
}

int idle_seconds() {
  const char* wait = std::getenv("IDLE_SECONDS");
  return wait ? std::atoi(wait) : 60;
}

// The CPU time and wake-ups of processes that wait, over IDLE_SECONDS, per minute and per second.
void measure_waiting(benchmark::State& state, const std::vector<pid_t>& pids) {
  const int seconds = idle_seconds();
  double cpu_before = 0, wakes_before = 0;
  for (const pid_t pid : pids) {
    cpu_before += cpu_ns(pid);
    wakes_before += wake_ups(pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu_after = 0, wakes_after = 0;
  for (const pid_t pid : pids) {
    cpu_after += cpu_ns(pid);
    wakes_after += wake_ups(pid);
  }
  state.counters["cpu_s_per_minute"] = (cpu_after - cpu_before) / 1e9 * 60 / seconds;
  state.counters["wake_ups_per_second"] = (wakes_after - wakes_before) / seconds;
}

void BM_IdleAtPromptWithCaller(benchmark::State& state) {
  std::filesystem::path dir = make_board(1, "COM1", "INTERRUPT");
  for (auto _ : state) {
    LineSession session(dir);
    if (!session.at_prompt) state.SkipWithError("no prompt on the caller's line");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settled at the prompt
    measure_waiting(state, {session.pid});
    session.finish();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdleAtPromptWithCaller)->Iterations(1)->Unit(benchmark::kSecond);

// Many doors at their prompts at once, each with its own caller, as on a board of that many
// nodes: their CPU time and wake-ups together.
void BM_ManyDoorsIdleAtPrompt(benchmark::State& state) {
  std::filesystem::path dir = make_board(1, "COM1", "INTERRUPT");
  for (auto _ : state) {
    std::vector<std::unique_ptr<LineSession>> sessions;
    std::vector<pid_t> pids;
    for (std::int64_t n = 0; n < state.range(0); ++n) {
      sessions.push_back(std::make_unique<LineSession>(dir));
      if (!sessions.back()->at_prompt) state.SkipWithError("no prompt on a caller's line");
      pids.push_back(sessions.back()->pid);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    measure_waiting(state, pids);
    for (auto& session : sessions) session->finish();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ManyDoorsIdleAtPrompt)->Arg(full_board)->Iterations(1)->Unit(benchmark::kSecond);

// The anchor of the waits above: cat(1) blocked reading a silent socket, measured the same way.
void BM_BlockedReaderIdle(benchmark::State& state) {
  for (auto _ : state) {
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    const pid_t cat = fork();
    if (cat == 0) {
      dup2(ends[0], 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl("/bin/cat", "cat", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    measure_waiting(state, {cat});
    close(ends[1]);
    close(ends[0]);
    waitpid(cat, nullptr, 0);
  }
}
BENCHMARK(BM_BlockedReaderIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
