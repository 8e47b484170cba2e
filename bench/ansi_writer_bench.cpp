// The local console's ANSI screen writer into the screen model, beside libvterm (parser and
// screen) taking the same stream. The stream looks like a display file: lines of text with
// colour changes, some cursor moves and clears, box characters.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/terminal/console.h"

namespace {

std::string display_file_stream() {
  const char* colours[] = {"\x1b[0;1;33m", "\x1b[0;36m", "\x1b[1;37;44m", "\x1b[0m", "\x1b[32m"};
  std::string stream;
  for (int screen = 0; screen < 40; ++screen) {
    stream += "\x1b[2J\x1b[1;1H\x1b[0;1;37;44m\xc9";
    stream += std::string(78, '\xcd');
    stream += "\xbb\x1b[0m\r\n";
    for (int line = 0; line < 20; ++line) {
      stream += colours[line % 5];
      stream += "  Node ";
      stream += std::to_string(line + 1);
      stream += colours[(line + 2) % 5];
      stream += "  Waiting for caller            ";
      stream += colours[(line + 3) % 5];
      stream += "JOHN Q. SYSOP - SOMEWHERE, XX   \x1b[K\r\n";
      if (line % 7 == 0) stream += "\x1b[s\x1b[24;60H12:34\x1b[u";
    }
    stream += "\x1b[23;1H\x1b[0;1;5;31mPress (Enter) to continue:\x1b[0m ";
  }
  return stream;
}

const std::string& stream() {
  static const std::string text = display_file_stream();
  return text;
}

void ansi_writer_in_console_buffers(benchmark::State& state) {
  setenv("TESCONSOLE", "none", 1);
  kit::terminal::console_init();
  const std::string_view text = stream();
  for (auto _ : state) {
    // console_output hands the writer at most its 128-byte buffer at a time.
    for (std::size_t at = 0; at < text.size(); at += 128) {
      kit::terminal::ansi_screen_write(text.substr(at, 128));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ansi_writer_in_console_buffers);

void ansi_writer_whole_stream(benchmark::State& state) {
  setenv("TESCONSOLE", "none", 1);
  kit::terminal::console_init();
  const std::string_view text = stream();
  for (auto _ : state) {
    kit::terminal::ansi_screen_write(text);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ansi_writer_whole_stream);

void libvterm_screen(benchmark::State& state) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const std::string_view text = stream();
  for (auto _ : state) {
    vterm_input_write(vt, text.data(), text.size());
    vterm_screen_flush_damage(screen);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  vterm_free(vt);
}
BENCHMARK(libvterm_screen);

}  // namespace

BENCHMARK_MAIN();
