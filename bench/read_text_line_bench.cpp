// Reading a configuration file line by line, as the PCBOARD.DAT reader does: straight out of the
// text file's 8704-byte buffer, and through the general line reading of text files beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/files/buffered_files.h"
#include "kit/files/dos_file_layer.h"
#include "kit/terminal/text_file.h"
#include "platform/dos_files.h"

namespace {

// 180 lines of settings, paths, numbers and switches, as PCBoard writes them.
class ConfigFile {
 public:
  ConfigFile() {
    char pattern[] = "/tmp/readlineXXXXXX";
    int fd = mkstemp(pattern);
    // Taken after mkstemp, which replaces the Xs in the pattern with the name it created.
    path_ = pattern;
    std::string text;
    // The line number picks the kind of line: 1 gives "37" (1 * 37), 2 gives "0", 3 gives the path
    // ending in SETTING3.DAT, and 5, being odd, gives "-1".
    for (int line = 1; line <= 180; ++line) {
      if (line % 3 == 0)
        text += "C:\\PCB\\MAIN\\SETTING" + std::to_string(line) + ".DAT";
      else if (line % 3 == 1)
        text += std::to_string(line * 37);
      else
        text += line % 2 ? "-1" : "0";
      text += "\r\n";
    }
    bytes_ = text.size();
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
  }
  ~ConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::string path_;
  std::size_t bytes_ = 0;
};

// The flag picks the reader at compile time, so the timed loop holds no branch for it; opening,
// buffer size and closing are the same for both.
template <bool straight_from_buffer>
void read_whole_file(benchmark::State& state) {
  platform::dos_files_init();
  kit::files::file_layer_init();
  ConfigFile file;
  // Allocated once outside the timed loop and lent to each pass's TextFile, so it has to outlive
  // them.
  std::vector<std::uint8_t> buffer(8704);
  util::Text line;
  for (auto _ : state) {
    kit::terminal::TextFile text;
    kit::terminal::assign_text_file(text, file.path());
    kit::terminal::set_text_buffer(text, buffer.data(), static_cast<std::uint16_t>(buffer.size()));
    if (kit::terminal::text_reset(text) != 0) state.SkipWithError("cannot open");
    if constexpr (straight_from_buffer) {
      // The end shows up as a line holding just 0x1A, so a line must be read before the test.
      // Because line keeps that value from the previous pass, testing first would read nothing
      // from the second pass on.
      do kit::files::read_text_line(text, line, 256);
      while (line != "\x1A");
    } else {
      while (!kit::terminal::text_eof(text)) kit::terminal::text_read_line(text, line);
    }
    kit::terminal::text_close(text);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}

void BM_ReadTextLine(benchmark::State& state) {
  read_whole_file<true>(state);
}
void BM_TextReadLine(benchmark::State& state) {
  read_whole_file<false>(state);
}

BENCHMARK(BM_ReadTextLine);
BENCHMARK(BM_TextReadLine);

}  // namespace

BENCHMARK_MAIN();
