// A whole run of the plug-in from arbitrary bytes, on the in-memory platform,
// with a host library of our own (run/host), held to a model of what the run
// should do (run/model, run/section) by the checks (run/checks). Each input is
// run once without a fault and, when it asks for one, again with one call
// failing; the model's values and formatters are its own (run/facts).
//
// The input (parsed in run/input), read front to back (bytes past the end read
// as 0):
//   control    bits 0-2 zero: fuzzed host library path; bits 3-5 zero: fuzzed
//              result path; bit 6: fuzzed drive list text; bit 7: one fault
//   result     bits 0-2 kind (0 none, 7 directory, else bytes); bits 3-4 both
//              set: read-only; bit 5: held open by another process
//   history    bits 0-2 kind (0 none, 1-4 records for the drives, 5-6 bytes,
//              7 directory); bits 3-4 and 5 as for the result file
//   fill       the byte behind every text and in the unused fields; also the
//              byte the run state is filled with before the run
//   host       from 0xF0 up, bits 0-3 leave out SetDllPluginNfo, SetCharsCh,
//              WritePluginCaption, or give no frame table
//   25 bytes   the frame characters
//   texts      host path and result path (when fuzzed), report mode and legend
//              flag (below 0xF0 a small number, else a text), both echo texts
//   drives     count, then per drive: kind, root, flags, label, file system
//              name, serial, sectors per cluster, bytes per sector, free and
//              total clusters
//   list       the drive list text, when fuzzed; else the roots joined by commas
//   files      the result file's bytes and hold; the history's bytes and hold
//   fault      which call fails (taken modulo the calls of a fault-free run of
//              the same input) and whether every later call fails too
//   wide       bits 0-1: VORNALIS_WIDE_SIZES unset (0), "1" (1, 3) or another
//              value (2, then a text); bits 2-3: no wide history (0), one that
//              belongs to the history records (1; per record four counts,
//              which then also make the record's two sizes, or with bit 7
//              the free count alone, the others the drive's at the record's
//              place; then a byte for the history's last-write time it
//              carries: bits 0-1 the one the history has when placed (0),
//              one tick earlier (1), none (2) or a later one (3, then four
//              bytes), bit 2 a file system that keeps no time, whose query
//              answers 0 as a success), the same with one byte changed (2, at
//              the position that follows), or bytes (3); for 1 and 2, bits
//              4-6 damage the file before its sum is taken: none (0, 7), a
//              record's letter (1), free count (2) or total count (3) changed
//              (the record from a byte, then a byte or four whose bits flip
//              those of the letter or the count), the count above 32 (4, 33
//              plus a byte), a tail of 1 to 16 bytes (from a byte) with the count
//              whose 17-byte records wrap 32 bits to the file's length (5),
//              or 33 to 40 records (6, from a byte), the count theirs
//   counts     per drive of the input, a byte for its byte-count query
//              (GetDiskFreeSpaceExA, asked in the wide mode): bit 0 it fails;
//              bit 1 answers of its own follow (the bytes free to the caller,
//              the total bytes, the free bytes of the disk: 8 bytes each),
//              else it answers the cluster counts' bytes, and fails where
//              they pass 2^64
// A text is a length byte and up to that many bytes; missing ones are the fill.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugin/run_driver.h"
#include "plugin/run_state.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/run/checks.h"
#include "tests/fuzz/run/host.h"
#include "tests/fuzz/run/input.h"
#include "tests/fuzz/run/model.h"

namespace {

using namespace vornalis;
using namespace vornalis::fuzz;
using fake::CallRecord;
using fake::FakePlatform;

RunState g_state;

std::uint32_t RunOnce(const Scenario& sc, FakePlatform& platform, Probes* probes) {
  *probes = SetUp(platform, sc);
  std::memset(&g_state, sc.fill, sizeof g_state);
  return RunPlugin(platform, g_state, sc.result, sc.params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<Scenario> scenario;
  if (!scenario) scenario = std::make_unique<Scenario>();
  Scenario& sc = *scenario;
  sc = Scenario{};
  Input in(data, size);
  Parse(in, sc);

  std::vector<CallRecord> clean;
  std::uint64_t cleanCount = 0;
  {
    FakePlatform platform;
    Probes probes;
    const std::uint32_t returned = RunOnce(sc, platform, &probes);
    Check(sc, platform, g_state, probes, Fault{}, returned);
    if (sc.faultArmed) clean = platform.Calls();
    cleanCount = platform.CallCount();
  }
  if (!sc.faultArmed || cleanCount == 0) return 0;

  const std::uint64_t n = 1 + sc.faultSelect % cleanCount;
  FakePlatform platform;
  Probes probes;
  platform.FailCallNumber(n, sc.faultPersistent);
  const Fault fault = Classify(sc, clean, n - 1, sc.faultPersistent);
  const std::uint32_t returned = RunOnce(sc, platform, &probes);
  const std::vector<CallRecord>& calls = platform.Calls();
  for (std::uint64_t i = 0; i < n && i < calls.size(); ++i) {
    if (calls[i] != clean[i])
      Fail("call %llu differs from the fault-free run", static_cast<unsigned long long>(i + 1));
  }
  Check(sc, platform, g_state, probes, fault, returned);
  return 0;
}
