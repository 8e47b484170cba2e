// Output to a caller on a socket line (TESCOM1=fd:N), in this process: a 1 MB display file shown
// with display_file through the door's interrupt driver and through the BIOS driver, each also to a
// caller whose terminal speaks UTF-8 (",utf8": one table lookup a byte more), beside cat(1)
// writing the same file to the same kind of socket, which is the host's own limit, and beside the
// same file shown to a local caller, where nothing goes to a port: the door's own display path
// (reading, colour codes, line counting, the local screen) alone, in nanoseconds a byte. The
// caller is a child process that reads and counts, so the CPU time reported is the sender's alone.
// Each reports bytes per second, CPU seconds per MB and how many 115,200-baud lines (11,520 bytes
// per second, what an emulated DOS port gives a DOS door) the rate is worth. A last one sends the
// caller's Ctrl-S in the middle of the file and counts what still arrives beyond what the kernel's
// socket buffer held for her then.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kit/display/display_files.h"
#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "kit/testing/seeding.h"
#include "platform/cpu.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

constexpr std::size_t file_size = 1 << 20;
constexpr double baud_115200_bytes_per_second = 11520;
// Sent after each run; display files hold no NUL.
constexpr char end_mark = 0;

// ANSI art: lines of a hundred coloured words and CR LF, 1 MB in all. Fewer than 1000 lines:
// without "More:" prompts the line counter is never reset, and at 1000 it reads as the caller's
// No at a prompt, which ends the file.
std::string display_text() {
  std::string line;
  for (int word = 0; word < 100; ++word) {
    line += "\x1b[1;3" + std::to_string(1 + word % 7) + "m";
    for (int i = 0; i < 8; ++i) line += static_cast<char>('A' + (word + i) % 26);
  }
  line += "\r\n";
  std::string text;
  while (text.size() + line.size() <= file_size) text += line;
  text.append(file_size - text.size(), '.');
  return text;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds(const rusage& usage) {
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

constexpr char ctrl_s = 19;

// The caller's Ctrl-S, and the bytes that still arrive after it. She has fallen behind first, as
// a caller reading slower than the door sends does, so every buffer on the way is full.
void stop_and_count(int line, int acks) {
  usleep(300000);
  // What the kernel holds for her when she sends it.
  int held = 0;
  ioctl(line, FIONREAD, &held);
  if (write(line, &ctrl_s, 1) != 1) _exit(1);
  usleep(500000);
  static char buffer[65536];
  std::uint64_t overrun = 0;
  for (;;) {
    pollfd ready{line, POLLIN, 0};
    if (poll(&ready, 1, 500) <= 0) break;
    const ssize_t n = read(line, buffer, sizeof buffer);
    if (n <= 0) break;
    overrun += static_cast<std::uint64_t>(n);
  }
  overrun -= std::min<std::uint64_t>(overrun, static_cast<std::uint64_t>(held));
  if (write(acks, &overrun, sizeof overrun) != sizeof overrun) _exit(1);
  const char resume = ' ';
  if (write(line, &resume, 1) != 1) _exit(1);
}

// The caller: a child process on one end of a socket pair that reads and counts what arrives up
// to each end mark, and reports the count on a pipe.
class Caller {
 public:
  // With stop_after, the caller stops reading once that many bytes have come, sends Ctrl-S, waits,
  // then reads what still comes until the line is quiet for half a second and reports what came
  // beyond what the kernel held for her (the overrun) on the pipe before the count; then a key
  // resumes the output.
  explicit Caller(std::uint64_t stop_after = 0) {
    int ends[2], acks[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || pipe(acks) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      close(acks[0]);
      static char buffer[65536];
      std::uint64_t got = 0;
      for (;;) {
        if (stop_after > 0 && got >= stop_after) {
          stop_and_count(ends[1], acks[1]);
          stop_after = 0;
        }
        const ssize_t n = read(ends[1], buffer, sizeof buffer);
        if (n <= 0) _exit(0);
        for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
          if (c != end_mark) {
            ++got;
          } else if (write(acks[1], &got, sizeof got) == sizeof got) {
            got = 0;
          } else {
            _exit(1);
          }
        }
      }
    }
    close(ends[1]);
    close(acks[1]);
    line_ = ends[0];
    acks_ = acks[0];
  }
  ~Caller() {
    close(line_);
    close(acks_);
    waitpid(pid_, nullptr, 0);
  }
  // The sender's end of the line.
  int line() const { return line_; }
  std::uint64_t overrun() const { return bytes_to_mark(); }
  // The bytes the caller read up to the next end mark.
  std::uint64_t bytes_to_mark() const {
    std::uint64_t count = 0;
    if (read(acks_, &count, sizeof count) != sizeof count) abort();
    return count;
  }

 private:
  pid_t pid_;
  int line_;
  int acks_;
};

void report(benchmark::State& state, std::uint64_t bytes, double cpu) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_run"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["cpu_s_per_MB"] = cpu / (static_cast<double>(bytes) / (1 << 20));
  state.counters["x_115200_baud"] = benchmark::Counter(
      static_cast<double>(bytes) / baud_115200_bytes_per_second, benchmark::Counter::kIsRate);
}

// A board directory with the display file in it, removed at the end.
struct DisplayFileDir {
  DisplayFileDir() {
    char pattern[] = "/tmp/serial-line-benchXXXXXX";
    path = mkdtemp(pattern);
    std::ofstream(path / "BIG", std::ios::binary) << display_text();
  }
  ~DisplayFileDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// The door's start-up for an ANSI caller, no sysop's screen (the screen model is still written).
void start_door(const DisplayFileDir& dir, bool local_caller) {
  setenv("TESCONSOLE", "none", 1);
  std::filesystem::current_path(dir.path);
  const std::string dir_name = dir.path.string();
  const char* arguments[] = {"bench", "NONE", dir_name.c_str()};
  kit::session::kit_startup(3, arguments);
  kit::session::set_pcboard_sys(&kit::session::PcboardSysState::local_caller, local_caller);
  kit::session::set_graphics_mode(true);
  // A caller who logged on this minute with an hour to go: the time limit never cuts a run short.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  kit::session::set_caller_field(PcboardSysFields::logon_minute,
                                 static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min));
  kit::session::set_caller_field(PcboardSysFields::minutes_allowed, 60);
  kit::session::set_caller_field(PcboardSysFields::minutes_adjust, 0);
  kit::session::set_caller_field(PcboardSysFields::conference_minutes, 0);
  kit::session::set_caller_field(PcboardSysFields::credit_minutes, 0);
  kit::session::set_user_field(UserFields::page_length, 0);  // no "More:" prompts
}

// The door's start-up for a remote caller on COM1, the given driver; the caller's terminal speaks
// UTF-8 when told.
void open_door_port(const DisplayFileDir& dir, int line, bool bios_driver, bool utf8) {
  setenv("TESCOM1", ("fd:" + std::to_string(line) + (utf8 ? ",utf8" : "")).c_str(), 1);
  start_door(dir, false);
  kit::session::set_use_bios_port(bios_driver);
  const kit::terminal::SerialPortState& port = kit::terminal::serial_port();
  kit::terminal::configure_port(1, port.cts_ignored, port.seven_bit_input);
  kit::terminal::port_open();
}

// The 1 MB file, as the first thing of a listing.
void show_big_file() {
  kit::terminal::reset_line_counter(0);
  kit::display::display_file("BIG", 0);
}

void BM_DisplayFileToSocketLine(benchmark::State& state) {
  const bool bios_driver = state.range(0) != 0;
  const bool utf8 = state.range(1) != 0;
  state.SetLabel(std::string(bios_driver ? "BIOS driver" : "interrupt driver") +
                 (utf8 ? ", UTF-8 caller" : ""));
  DisplayFileDir dir;
  Caller caller;
  open_door_port(dir, caller.line(), bios_driver, utf8);
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const double start = own_cpu_seconds();
    show_big_file();
    kit::terminal::send_to_port(std::string_view(&end_mark, 1));
    kit::terminal::drain_output();
    {
      // The door waits for the caller as it would for a key: the line's interrupts go on.
      platform::CpuReleased waiting;
      bytes += caller.bytes_to_mark();
    }
    cpu += own_cpu_seconds() - start;
  }
  report(state, bytes, cpu);
  kit::terminal::port_close();
}
BENCHMARK(BM_DisplayFileToSocketLine)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The display path alone: the same file to a local caller, no port open.
void BM_DisplayFileLocal(benchmark::State& state) {
  DisplayFileDir dir;
  unsetenv("TESCOM1");
  start_door(dir, true);
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const double start = own_cpu_seconds();
    show_big_file();
    cpu += own_cpu_seconds() - start;
    bytes += file_size;
  }
  report(state, bytes, cpu);
  state.counters["cpu_ns_per_byte"] = cpu * 1e9 / static_cast<double>(bytes);
}
BENCHMARK(BM_DisplayFileLocal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatToSocket(benchmark::State& state) {
  DisplayFileDir dir;
  Caller caller;
  const std::string file = (dir.path / "BIG").string();
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const pid_t cat = fork();
    if (cat == 0) {
      dup2(caller.line(), 1);
      execl("/bin/cat", "cat", file.c_str(), nullptr);
      _exit(127);
    }
    rusage usage{};
    wait4(cat, nullptr, 0, &usage);
    if (write(caller.line(), &end_mark, 1) != 1) abort();
    bytes += caller.bytes_to_mark();
    cpu += cpu_seconds(usage);
  }
  report(state, bytes, cpu);
}
BENCHMARK(BM_CatToSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

// Flow control: the caller's Ctrl-S in the middle of the 1 MB file, and what still reaches her
// beyond what the kernel's socket buffer held for her when she sent it.
void BM_CtrlSOverrun(benchmark::State& state) {
  state.SetLabel("interrupt driver");
  DisplayFileDir dir;
  double overrun = 0;
  for (auto _ : state) {
    Caller caller(256 * 1024);
    open_door_port(dir, caller.line(), false, false);
    show_big_file();
    kit::terminal::send_to_port(std::string_view(&end_mark, 1));
    kit::terminal::drain_output();
    {
      platform::CpuReleased waiting;
      overrun += static_cast<double>(caller.overrun());
      caller.bytes_to_mark();
    }
    kit::terminal::port_close();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["beyond_socket_buffer_bytes"] = overrun / runs;
}
BENCHMARK(BM_CtrlSOverrun)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
