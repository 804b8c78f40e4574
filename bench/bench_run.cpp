// Time and heap allocations of a whole run: 32 fixed drives, both reports with
// their legends, history present.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/quiet_platform.h"
#include "plugin/run_driver.h"

namespace {
// Times RunPlugin over one set of records and counts its heap use. The replaced operator new below
// adds to this counter for the whole process, so WholeRun takes the difference around each run,
// which keeps the set-up and the first run out of the sum.
std::atomic<std::uint64_t> g_allocations{0};
}

// Zero bytes are asked for as one, since malloc(0) may return null and would pass here for
// exhausted memory.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vornalis::bench {
namespace {

void WholeRun(benchmark::State& st) {
  auto platform = std::make_unique<QuietPlatform>();
  g_quiet = platform.get();
  auto state = std::make_unique<RunState>();
  ResultFileRecord result;
  PluginParamBlock params;
  FillRecords(result, params);
  RunPlugin(*platform, *state, result, params);  // leaves a history behind

  std::uint64_t allocations = 0, calls = 0, runs = 0;
  for (auto _ : st) {
    // OpenFile empties only the history, so the last run's result is cleared here.
    platform->Result.Size = 0;
    const std::uint64_t before = g_allocations.load(), callsBefore = platform->Calls;
    benchmark::DoNotOptimize(RunPlugin(*platform, *state, result, params));
    allocations += g_allocations.load() - before;
    calls += platform->Calls - callsBefore;
    ++runs;
  }
  st.counters["allocs/run"] = static_cast<double>(allocations) / static_cast<double>(runs);
  st.counters["seam calls/run"] = static_cast<double>(calls) / static_cast<double>(runs);
  // The size after the last run, not an average.
  st.counters["result bytes"] = platform->Result.Size;
}
BENCHMARK(WholeRun);

}  // namespace
}  // namespace vornalis::bench

BENCHMARK_MAIN();
