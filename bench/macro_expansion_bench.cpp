// expand_macros on a typical prompt with three tokens, and on a text with none (which must cost
// no more than its two character searches).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string_view>

#include "kit/display/macros.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"

namespace {

// Google Benchmark may call a benchmark function several times while settling the iteration count,
// so the flag keeps start-up to one run per process.
void start_kit() {
  static bool started = false;
  if (started) return;
  started = true;
  ::setenv("TESCONSOLE", "none", 1);
  const char* argv[] = {"bench", "NONE", "/tmp", "LOCAL"};
  // The count must match argv, which has no closing null pointer.
  kit::session::kit_startup(4, argv);
  kit::session::set_pcboard_sys(&kit::session::PcboardSysState::caller_full_name, "JOHN Q. PUBLIC");
}

void expand(benchmark::State& state, std::string_view text) {
  start_kit();
  for (auto _ : state) {
    // Expansion works in place, so each pass needs a fresh copy, whose cost is part of the time
    // measured.
    util::Text work(text);
    kit::display::expand_macros(work);
    benchmark::DoNotOptimize(work);
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the text before expansion, whatever length it ends up.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void prompt_with_three_tokens(benchmark::State& state) {
  expand(state, "$NAME$, you have @TIMELEFT@ minutes left today; $YELLOW$select a node to view:");
}

void text_without_tokens(benchmark::State& state) {
  // Holds neither $ nor @, the marks around the other text's tokens.
  expand(state, "Node  Activity          User                      City                  Door  ");
}

}  // namespace

BENCHMARK(prompt_with_three_tokens);
BENCHMARK(text_without_tokens);
BENCHMARK_MAIN();
