// One whole run (report mode 2, both legends, history present) and nothing
// else, for instruction counts:
//
//   valgrind --tool=callgrind build/native/bench/run_once [DRIVES] [32bit|wide] [set-up-only]
//
// DRIVES fixed drive entries (1 to 40, default 32); "wide" runs with
// VORNALIS_WIDE_SIZES=1, so that savedrv.qdw is read and written too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/quiet_platform.h"
#include "plugin/run_driver.h"

int main(int argc, char** argv) {
  using namespace vornalis;
  int drives = 32;
  bool wide = false, measured = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "wide") == 0 || std::strcmp(a, "32bit") == 0) {
      wide = a[0] == 'w';
    } else if (std::strcmp(a, "set-up-only") == 0) {
      measured = false;
    } else if (a[0] >= '1' && a[0] <= '9' && std::atoi(a) <= 40) {
      drives = std::atoi(a);
    } else {
      std::fprintf(stderr, "usage: run_once [DRIVES 1..40] [32bit|wide] [set-up-only]\n");
      return 2;
    }
  }
  auto platform = std::make_unique<bench::QuietPlatform>();
  bench::g_quiet = platform.get();
  platform->Wide = wide;
  auto state = std::make_unique<RunState>();
  ResultFileRecord result;
  PluginParamBlock params;
  bench::FillRecords(result, params, drives);
  // A first run leaves the history that the measured run reads; set-up-only
  // skips the measured one, to take the set-up away from the count.
  RunPlugin(*platform, *state, result, params);
  if (measured) {
    platform->Result.Size = 0;
    RunPlugin(*platform, *state, result, params);
    if (!bench::ComparedEveryDrive(*platform)) {
      std::fprintf(stderr, "run_once: the measured run left a drive uncompared (n/a)\n");
      return 1;
    }
  }
  std::printf(
      "%d drive entries, %s mode: result file %u bytes, history %u bytes, wide history %u "
      "bytes, %llu seam calls\n",
      drives, wide ? "wide" : "32bit", platform->Result.Size, platform->History.Size,
      platform->WideHistory.Size, static_cast<unsigned long long>(platform->Calls));
  return 0;
}
