// One whole run (32 drives, both reports, history present) and nothing else,
// for instruction counts: valgrind --tool=callgrind build/native/bench/run_once
#include <cstdio>
#include <memory>

#include "bench/quiet_platform.h"
#include "plugin/run_driver.h"

int main(int argc, char**) {
  using namespace vornalis;
  auto platform = std::make_unique<bench::QuietPlatform>();
  bench::g_quiet = platform.get();
  auto state = std::make_unique<RunState>();
  ResultFileRecord result;
  PluginParamBlock params;
  bench::FillRecords(result, params);
  // A first run leaves the history that the measured run reads; an argument
  // skips the measured one, to take the set-up away from the count.
  RunPlugin(*platform, *state, result, params);
  if (argc == 1) RunPlugin(*platform, *state, result, params);
  std::printf("result file %u bytes, history %u bytes, %llu seam calls\n", platform->Result.Size,
              platform->History.Size, static_cast<unsigned long long>(platform->Calls));
  return 0;
}
