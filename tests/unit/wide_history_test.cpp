// Whole runs in the wide mode: true sizes of a drive above 4 GiB, a change of
// more than 4 GiB between two runs, the wide history beside savedrv.qdx and
// every way it can fail to belong to it, the switch's values, and runs that
// go from one mode to the other.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace vornalis {
namespace {

using unit::Harness;
using unit::WideCounts;
using unit::WideHistoryFile;

// 64 KiB clusters: 100000 of them are 6.104 GiB.
fake::FakeDrive Big(std::uint32_t freeClusters) {
  fake::FakeDrive d = unit::Fixed(freeClusters, 100000, "BIG");
  d.SectorsPerCluster = 128;
  return d;
}

// The size table's row of a drive, as written with the letter frame.
std::string Row(const std::string& result, const std::string& root) {
  const std::size_t at = result.find("B  " + root);
  if (at == std::string::npos) return "(no row for " + root + ")";
  return result.substr(at, result.find("\r\n", at) - at);
}

// The row as cells: Disk, Last Free, Free, Last Used, Used, Total, %.
std::string Cells(const std::string& root, const std::vector<std::string>& texts) {
  const unsigned widths[] = {11, 11, 11, 11, 12, 8};
  std::string row = "B  " + root + std::string(5 - root.size(), ' ');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    row += "L" + std::string(widths[i] - texts[i].size(), ' ') + texts[i];
  }
  return row + "V";
}

struct Runs {
  Harness h;
  explicit Runs(bool wide = true) {
    h.Drives("C:\\,D:\\").Mode("1");
    h.platform.AddDrive("C:\\", Big(80000));
    h.platform.AddDrive("D:\\", unit::Fixed(225, 500));
    if (wide) h.Wide();
  }
  std::string Run() {
    h.platform.SetFile(unit::kResultPath, "");
    EXPECT_EQ(h.Run(), 21u);
    return h.Result();
  }
};

TEST(WideSizes, ADriveAbove4GiBShowsItsTrueSizesAndAChangeOfMoreThan4GiBExactly) {
  Runs r;
  EXPECT_EQ(Row(r.Run(), "C:\\"),
            Cells("C:\\", {"n/a", "4.883G", "n/a", "1.221G", "6.104G", "n/a"}));
  EXPECT_EQ(r.h.WideHistory(),
            r.h.WideHistoryBeside({{128, 512, 80000, 100000, 'C'}, {8, 512, 225, 500, 'D'}}));
  // 4.27 GiB written between the runs.
  r.h.platform.AddDrive("C:\\", Big(10000));
  const std::string second = r.Run();
  EXPECT_EQ(Row(second, "C:\\"),
            Cells("C:\\", {"4.883G", "625.000M", "1.221G", "5.493G", "6.104G", "-87.50%"}));
  // Below 4 GiB the wide texts are the 32-bit mode's.
  EXPECT_EQ(Row(second, "D:\\"),
            Cells("D:\\", {"900.000K", "900.000K", "1.074M", "1.074M", "1.953M", "+0.00%"}));
}

// What a run leaves: its result file, console text and both history files.
struct Left {
  std::string result, console, history, wide;
};

Left RunOnce(bool wide, const char* value = "1") {
  Runs r(false);
  if (wide) r.h.Wide(value);
  r.h.platform.SetFile("savedrv.qdw", "left as it is");
  const std::string result = r.Run();
  return {result, r.h.platform.ConsoleText(), r.h.History(), r.h.WideHistory()};
}

TEST(WideSizes, SavedrvQdxIsThe32BitModesByteForByte) {
  const Left wide = RunOnce(true), bits32 = RunOnce(false);
  EXPECT_EQ(wide.history, bits32.history);
  EXPECT_EQ(wide.history, unit::Record(80000u * 65536u, 100000u * 65536u, 'C') +
                              unit::Record(225 * 4096, 500 * 4096, 'D'));
  EXPECT_EQ(wide.console, bits32.console);
  EXPECT_NE(wide.result, bits32.result);
}

TEST(WideSizes, AnyOtherValueOfTheSwitchIsThe32BitModeAndLeavesTheWideHistoryAlone) {
  const Left unset = RunOnce(false);
  EXPECT_EQ(Row(unset.result, "C:\\"),
            Cells("C:\\", {"n/a", "904.000M", "n/a", "1250.000M", "2154.000M", "n/a"}));
  EXPECT_EQ(unset.wide, "left as it is");
  for (const char* value : {"", "0", "11", "1 ", " 1", "true", "yes", "2"}) {
    SCOPED_TRACE(std::string("VORNALIS_WIDE_SIZES=") + value);
    const Left r = RunOnce(true, value);
    EXPECT_EQ(r.result, unset.result);
    EXPECT_EQ(r.console, unset.console);
    EXPECT_EQ(r.history, unset.history);
    EXPECT_EQ(r.wide, "left as it is");
  }
  // Windows compares the names of variables without regard to case.
  Runs lower(false);
  lower.h.platform.SetEnvironment("vornalis_wide_sizes", "1");
  EXPECT_EQ(Row(lower.Run(), "C:\\"),
            Cells("C:\\", {"n/a", "4.883G", "n/a", "1.221G", "6.104G", "n/a"}));
}

// What the wide history can be instead of the one the previous run wrote;
// each time the drive whose record it no longer vouches for shows "n/a" in
// the cells that compare, and never a size taken from it. C (6.104 GiB) needs
// its wide record and the proof that savedrv.qdx was not written since; D
// (1.953 MiB), below 4 GiB at both ends, needs its wide record alone.
TEST(WideSizes, AWideHistoryThatDoesNotBelongToSavedrvQdxGivesNA) {
  // savedrv.qdx is set once before each case: the first tick of its clock.
  constexpr std::uint64_t stamp = fake::FakePlatform::kFirstWriteTime;
  const std::vector<WideCounts> counts = {{128, 512, 90000, 100000, 'C'}, {8, 512, 225, 500, 'D'}};
  const std::string good = WideHistoryFile(counts, stamp);
  const std::string flipped = [&] {
    std::string s = good;
    s[20 + 8] ^= 1;  // C's free count, the sum no longer right
    return s;
  }();
  // The first layout, without the time: a twin of each record, not used.
  const std::string firstLayout = [&] {
    std::string s = "VWS1" + good.substr(4, 4) + "...." + good.substr(20);
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i < 8 || i >= 12) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    }
    for (int k = 0; k < 4; ++k) s[8 + k] = static_cast<char>(h >> (8 * k));
    return s;
  }();
  struct Case {
    const char* name;
    std::function<void(fake::FakePlatform&)> change;
    bool cFalls, dFalls;
  } cases[] = {
      {"missing", [](fake::FakePlatform& s) { s.RemoveFile("savedrv.qdw"); }, true, true},
      {"empty", [](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", ""); }, true, true},
      {"one byte short",
       [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", good.substr(0, good.size() - 1)); },
       true, true},
      {"one byte long", [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", good + "x"); }, true,
       true},
      {"damaged", [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", flipped); }, true, true},
      {"another signature",
       [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", "VWS3" + good.substr(4)); }, true,
       true},
      {"the first layout", [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", firstLayout); },
       true, true},
      // Written by a run whose C had one cluster less free: a valid file, but
      // its counts do not give the 32-bit record beside it.
      {"stale",
       [&](fake::FakePlatform& s) {
         s.SetFile(
             "savedrv.qdw",
             WideHistoryFile({{128, 512, 89999, 100000, 'C'}, {8, 512, 225, 500, 'D'}}, stamp));
       },
       true, false},
      // The same counts, but written for another drive at that place.
      {"another drive",
       [&](fake::FakePlatform& s) {
         s.SetFile(
             "savedrv.qdw",
             WideHistoryFile({{128, 512, 90000, 100000, 'E'}, {8, 512, 225, 500, 'D'}}, stamp));
       },
       true, false},
      // The same bytes through another cluster size: 32 KiB clusters twice
      // as many give the same 32-bit sizes, but it is not this drive's record.
      {"other counts, same 32-bit sizes",
       [&](fake::FakePlatform& s) {
         s.SetFile(
             "savedrv.qdw",
             WideHistoryFile({{64, 512, 180000, 200000, 'C'}, {8, 512, 225, 500, 'D'}}, stamp));
       },
       false, false},
      {"fewer records than drives",
       [&](fake::FakePlatform& s) {
         s.SetFile("savedrv.qdw", WideHistoryFile({{128, 512, 90000, 100000, 'C'}}, stamp));
       },
       false, true},
      // Twins of both records, but beside a savedrv.qdx written once more
      // since: C may hide a multiple of 4 GiB, D cannot.
      {"savedrv.qdx written since",
       [&](fake::FakePlatform& s) {
         s.SetFile("savedrv.qdw",
                   WideHistoryFile(counts, stamp - fake::FakePlatform::kWriteTimeTick));
       },
       true, false},
      {"no time of savedrv.qdx",
       [&](fake::FakePlatform& s) { s.SetFile("savedrv.qdw", WideHistoryFile(counts, 0)); }, true,
       false},
      // The time cannot be read: the size section's query fails (the one
      // after the write does not).
      {"the time query failing",
       [](fake::FakePlatform& s) { s.FailNth(fake::CallKind::FileWriteTime, 1); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runs r;
    r.h.platform.SetFile("savedrv.qdx", unit::RecordOf({128, 512, 90000, 100000, 'C'}) +
                                            unit::RecordOf({8, 512, 225, 500, 'D'}));
    ASSERT_EQ(r.h.platform.WriteTimeOf("savedrv.qdx"), stamp);
    r.h.platform.SetFile("savedrv.qdw", good);
    c.change(r.h.platform);
    const std::string result = r.Run();
    EXPECT_EQ(Row(result, "C:\\"),
              c.cFalls
                  ? Cells("C:\\", {"n/a", "4.883G", "n/a", "1.221G", "6.104G", "n/a"})
                  : Cells("C:\\", {"5.493G", "4.883G", "625.000M", "1.221G", "6.104G", "-11.11%"}));
    EXPECT_EQ(
        Row(result, "D:\\"),
        c.dFalls ? Cells("D:\\", {"n/a", "900.000K", "n/a", "1.074M", "1.953M", "n/a"})
                 : Cells("D:\\", {"900.000K", "900.000K", "1.074M", "1.074M", "1.953M", "+0.00%"}));
    // The run writes both files anew whatever it found.
    EXPECT_EQ(r.h.WideHistory(),
              r.h.WideHistoryBeside({{128, 512, 80000, 100000, 'C'}, {8, 512, 225, 500, 'D'}}));
    EXPECT_EQ(r.h.platform.OpenHandleCount(), 0u);
  }
}

TEST(WideSizes, ARunInThe32BitModeBetweenTwoWideOnesLeavesTheWideHistoryBehind) {
  Runs r;
  r.Run();  // wide: both files of 80000 free
  const std::uint64_t wideRunsTime = r.h.platform.WriteTimeOf("savedrv.qdx");
  r.h.platform.UnsetEnvironment("VORNALIS_WIDE_SIZES");
  r.h.platform.AddDrive("C:\\", Big(70000));
  const std::string bits32 = r.Run();
  // The 32-bit run compares with the wide run's savedrv.qdx as with its own.
  EXPECT_EQ(Row(bits32, "C:\\"), Cells("C:\\", {"904.000M", "279.000M", "1250.000M", "1875.000M",
                                                "2154.000M", "-69.14%"}));
  EXPECT_EQ(
      r.h.WideHistory(),
      WideHistoryFile({{128, 512, 80000, 100000, 'C'}, {8, 512, 225, 500, 'D'}}, wideRunsTime));
  r.h.Wide();
  r.h.platform.AddDrive("C:\\", Big(60000));
  // savedrv.qdx now holds the 32-bit run's 70000, the wide history the 80000 of
  // the run before: C falls back; D, unchanged, still matches.
  const std::string back = r.Run();
  EXPECT_EQ(Row(back, "C:\\"), Cells("C:\\", {"n/a", "3.662G", "n/a", "2.441G", "6.104G", "n/a"}));
  EXPECT_EQ(Row(back, "D:\\"),
            Cells("D:\\", {"900.000K", "900.000K", "1.074M", "1.074M", "1.953M", "+0.00%"}));
  r.h.platform.AddDrive("C:\\", Big(80000));
  EXPECT_EQ(Row(r.Run(), "C:\\"),
            Cells("C:\\", {"3.662G", "4.883G", "2.441G", "1.221G", "6.104G", "+25.00%"}));
}

// A 32-bit run between two wide ones, on a drive whose free size moved by
// exactly 4 GiB (65536 clusters of 64 KiB): it writes savedrv.qdx byte for
// byte as the wide run before did, so only savedrv.qdx's last-write time
// tells that the wide history is no longer the previous run's.
TEST(WideSizes, A32BitRunThatSeesAChangeOf4GiBLeavesNoOldSizeShownAsThePrevious) {
  Runs r;
  r.Run();  // wide: 80000 free
  const std::string wideRunsHistory = r.h.History();
  r.h.platform.UnsetEnvironment("VORNALIS_WIDE_SIZES");
  r.h.platform.AddDrive("C:\\", Big(80000 - 65536));  // a 4 GiB file written
  r.Run();
  ASSERT_EQ(r.h.History(), wideRunsHistory);  // the twin of the wide record again
  r.h.Wide();
  const std::string back = r.Run();
  // Not 4.883G, the free size of two runs before.
  EXPECT_EQ(Row(back, "C:\\"),
            Cells("C:\\", {"n/a", "904.000M", "n/a", "5.221G", "6.104G", "n/a"}));
  EXPECT_EQ(Row(back, "D:\\"),
            Cells("D:\\", {"900.000K", "900.000K", "1.074M", "1.074M", "1.953M", "+0.00%"}));
  // From wide run to wide run the previous sizes are exact again.
  r.h.platform.AddDrive("C:\\", Big(80000));
  EXPECT_EQ(Row(r.Run(), "C:\\"),
            Cells("C:\\", {"904.000M", "4.883G", "5.221G", "1.221G", "6.104G", "+81.92%"}));
}

// Below 4 GiB the twin survives a 32-bit run in between only while the
// drive's total is what its record says: another total may be another
// volume, which could have had any multiple of 4 GiB more.
TEST(WideSizes, ADriveBelow4GiBOfAnotherTotalAfterA32BitRunShowsNA) {
  Runs r;
  r.Run();
  r.h.platform.UnsetEnvironment("VORNALIS_WIDE_SIZES");
  r.Run();
  r.h.Wide();
  r.h.platform.AddDrive("D:\\", unit::Fixed(225, 500 + 65536 * 16));  // 4 GiB more clusters
  EXPECT_EQ(Row(r.Run(), "D:\\"),
            Cells("D:\\", {"n/a", "900.000K", "n/a", "4.001G", "4.002G", "n/a"}));
}

// The wide history is opened as it is, so a hidden or system file is
// rewritten as any other; one that cannot be written is left alone, silently,
// and savedrv.qdx is written all the same.
TEST(WideSizes, AHiddenWideHistoryIsRewrittenAndAReadOnlyOneIsLeftSilently) {
  {
    Runs r;
    r.h.platform.SetFile("savedrv.qdw", "old");
    r.h.platform.SetHidden("savedrv.qdw", true);
    r.h.platform.SetSystem("savedrv.qdw", true);
    r.Run();
    EXPECT_EQ(r.h.WideHistory(),
              r.h.WideHistoryBeside({{128, 512, 80000, 100000, 'C'}, {8, 512, 225, 500, 'D'}}));
  }
  Runs bits32(false);
  bits32.Run();
  Runs r;
  r.h.platform.SetFile("savedrv.qdw", "old");
  r.h.platform.SetReadOnly("savedrv.qdw", true);
  r.Run();
  EXPECT_EQ(r.h.WideHistory(), "old");
  EXPECT_EQ(r.h.History(), bits32.h.History());
  EXPECT_EQ(r.h.platform.ConsoleText(), bits32.h.platform.ConsoleText());
  EXPECT_EQ(r.h.platform.OpenHandleCount(), 0u);
}

TEST(WideSizes, SizesThatNoCountGivesInSixtyFourBitsShowNA) {
  Harness h;
  h.Drives("C:\\").Mode("1").Wide();
  fake::FakeDrive odd = unit::Fixed(4294967295u, 10);  // more free clusters than clusters
  odd.SectorsPerCluster = 65536;
  odd.BytesPerSector = 131072;  // 8 GiB clusters: the free size passes 2^64
  h.platform.AddDrive("C:\\", odd);
  h.Run();
  EXPECT_EQ(Row(h.Result(), "C:\\"), Cells("C:\\", {"n/a", "n/a", "n/a", "n/a", "80.000G", "n/a"}));
}

}  // namespace
}  // namespace vornalis
