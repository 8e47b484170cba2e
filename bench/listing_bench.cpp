// The door's listing of a full board (255 nodes), run as the real program:
// - headless, for a caller whose line is gone: the whole listing is produced and the door closes
//   down without waiting, so the child's CPU time is the cost of one run;
// - on a terminal in local mode: the time from the start of the program to its first output and
//   to "Press (Enter) to continue:", and the bytes the terminal was sent until then.
// KORVANE_BIN names the program (default: the korvane of the build this benchmark belongs to).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "nodefiles/node_records.h"

namespace {

constexpr int full_board = 255;

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename Bytes>
std::string as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The caller, written afresh for each run: a run that ends without carrier blanks the file.
void write_caller(const std::filesystem::path& dir) {
  kit::session::PcboardSysRecord sys;
  sys.fill(' ');
  sys.set_display_flag("-1");
  sys.set_graphics_mode('Y');
  sys.set_port_speed("2400");
  sys.set_connect_speed("2400");
  sys.set_user_number(2);
  sys.set_first_name("SYSOP");
  sys.set_full_name("SYSOP");
  sys.set_minutes_allowed(60);
  write_file(dir / "PCBOARD.SYS", as_text(sys.bytes()));
}

// A board with every node busy: a caller, a city, the time on and a door.
std::filesystem::path make_board(int node_count = full_board) {
  char pattern[] = "/tmp/listing-benchXXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::string usernet, volpix;
  const char activities[] = " ATDEUOPRGL";
  for (int n = 1; n <= node_count; ++n) {
    std::string number = std::to_string(n);
    nodefiles::UsernetRecord u;
    u.set_status(static_cast<std::uint8_t>(activities[n % 11]));
    u.bytes[1] = ' ';
    u.set_node(number);
    u.set_name("CALLER NUMBER " + number);
    u.set_city("CITY " + number);
    usernet += as_text(u.bytes);
    nodefiles::NodeActivityRecord v;
    v.set_name("CALLER NUMBER " + number);
    v.set_city("CITY " + number);
    v.set_time_on("12-22-26 (10:15)");
    v.set_door("DOOR " + number);
    volpix += as_text(v.bytes);
  }
  write_file(dir / "USERNET.DAT", usernet);
  write_file(dir / "VOLPIX.DAT", volpix);

  std::vector<std::string> lines(180);
  lines[0] = "*** PCBoard Version 14.5 data file ***";
  lines[1] = "SYSOP";
  lines[4] = "-1";
  lines[28] = (dir / "USERS").string();
  lines[51] = "NONE";
  lines[95] = ".ZIP";
  lines[109] = "37;40";
  lines[110] = "1";
  std::string dat;
  for (const std::string& line : lines) dat += line + "\r\n";
  write_file(dir / "PCBOARD.DAT", dat);

  kit::session::UserRecord user;
  user.fill(' ');
  user.set_name("SYSOP");
  user.set_expiry_date("000000");
  user.set_security_level(110);
  write_file(dir / "USERS", as_text(user.bytes()) + as_text(user.bytes()));

  write_file(dir / "DOOR.CNF", "BIOS\r\n" + (dir / "USERNET.DAT").string() + "\r\n" +
                                   (dir / "VOLPIX.DAT").string() + "\r\n");
  return dir;
}

std::string korvane_bin() {
  if (const char* bin = std::getenv("KORVANE_BIN")) return std::filesystem::absolute(bin).string();
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "korvane")
      .string();
}

pid_t spawn(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
            int terminal) {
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

// Appends what the program writes next; false when the terminal closed or stayed silent.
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
  using Clock = std::chrono::steady_clock;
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

}  // namespace

BENCHMARK_MAIN();
