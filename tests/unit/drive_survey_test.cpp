// The survey of the drives in a whole run against the fake: which entries
// are kept, what reaches the queries, and the failure lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace vornalis {
namespace {

using fake::CallKind;
using fake::FakeDrive;
using unit::Banner;
using unit::ConsoleLines;
using unit::Fixed;
using unit::Harness;

// The survey keeps the fixed drives that answer both queries, in list order
// and at most 32; every failed query has its line, also for the entries after
// a full table, and the line about the dropped drives comes after the survey.
TEST(DriveSurvey, SurveyKeepsFixedDrivesThatAnswerBothQueries) {
  FakeDrive badVolume = Fixed(1, 2);
  badVolume.VolumeOk = false;
  FakeDrive cdrom = Fixed(1, 2);
  cdrom.Type = 5;
  FakeDrive badFree = Fixed(1, 2);
  badFree.FreeOk = false;
  FakeDrive longFs = Fixed(30, 40, "LAST", 0xCAFE);
  longFs.FileSystem = "ABCDEFGHIJKLMNOPQRST";
  std::string fortyFive, thirtyThree;
  for (int i = 0; i < 45; ++i) fortyFive += std::string(i ? "," : "") + "C:\\";
  for (int i = 0; i < 33; ++i) thirtyThree += "C:\\,";
  const std::vector<std::string> fullTable(32, "C:\\");

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, FakeDrive>> drives;
    std::string list;
    const char* mode;
    std::vector<std::string> lines;
    std::vector<std::string> roots;  // the drive table
    std::uint64_t driveTypeCalls;    // every entry of the list surveyed
  } cases[] = {
      {"failing and other drives",
       {{"C:\\", Fixed(10, 20, "SYS")},
        {"D:\\", badVolume},
        {"E:\\", cdrom},
        {"F:\\", badFree},
        {"G:\\", longFs}},
       "C:\\,D:\\,E:\\,F:\\,Q:\\,G:\\",
       "0",
       {"Error: WinApi GetVolumeInformation filed when has call for D:\\",
        "Error: WinApi GetDiskFreeSpace filed when has call for F:\\", "Done"},
       {"C:\\", "G:\\"},
       6},
      {"45 entries of one fixed drive",
       {{"C:\\", Fixed(1, 2)}},
       fortyFive,
       "2",
       {"Drive list holds more than 40 entries, the rest is ignored",
        "More than 32 fixed drives, the rest is ignored", "Done"},
       fullTable,
       40},
      {"a failing entry after a full table",
       {{"C:\\", Fixed(1, 2)}, {"E:\\", badVolume}},
       thirtyThree + "E:\\",
       "0",
       {"Error: WinApi GetVolumeInformation filed when has call for E:\\",
        "More than 32 fixed drives, the rest is ignored", "Done"},
       fullTable,
       34},
  };
  for (const Case& c : cases) {
    Harness h;
    for (const auto& [root, drive] : c.drives) h.platform.AddDrive(root, drive);
    h.Drives(c.list).Mode(c.mode);
    EXPECT_EQ(h.Run(), 21u) << c.name;
    EXPECT_EQ(h.platform.ConsoleText(), Banner() + ConsoleLines(c.lines)) << c.name;
    const DriveTable& t = h.state->Drives;
    std::vector<std::string> roots;
    for (std::uint32_t i = 0; i < t.Count; ++i)
      roots.emplace_back(t.Entries[i].RootPathName.view());
    EXPECT_EQ(roots, c.roots) << c.name;
    EXPECT_EQ(h.platform.CallCount(CallKind::DriveType), c.driveTypeCalls) << c.name;
    EXPECT_EQ(h.History().size(), c.roots.size() * 9) << c.name;
    if (c.roots.size() != 2) continue;
    // What each kept drive answered, the file system name cut to 15.
    EXPECT_EQ(t.Entries[0].VolumeName.view(), "SYS");
    EXPECT_EQ(t.Entries[0].FileSystemName.view(), "NTFS");
    EXPECT_EQ(t.Entries[1].FileSystemName.view(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(t.Entries[1].VolumeSerialNumber, 0xCAFEu);
    EXPECT_EQ(t.Entries[1].SectorsPerCluster, 8u);
    EXPECT_EQ(t.Entries[1].BytesPerSector, 512u);
    EXPECT_EQ(t.Entries[1].NumberOfFreeClusters, 30u);
    EXPECT_EQ(t.Entries[1].TotalNumberOfClusters, 40u);
  }
}

// The wide mode asks GetDiskFreeSpaceExA of each drive the table keeps,
// right after its free-space query, and of no other; a failure keeps the
// drive and prints nothing. The 32-bit mode never asks.
TEST(DriveSurvey, TheWideModeAsksEachKeptDriveForItsByteCounts) {
  FakeDrive badVolume = Fixed(1, 2);
  badVolume.VolumeOk = false;
  FakeDrive badFree = Fixed(1, 2);
  badFree.FreeOk = false;
  FakeDrive noBytes = Fixed(3, 4);
  noBytes.FreeExOk = false;
  FakeDrive quota = Fixed(10, 20);
  quota.FreeBytesAvailableToCaller = 5000;
  quota.TotalNumberOfBytes = 9000;
  std::string list = "C:\\,D:\\,E:\\,F:\\,G:\\";
  for (int i = 0; i < 30; ++i) list += ",C:\\";
  list += ",H:\\";  // the 33rd fixed drive that answers: dropped
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "32-bit");
    Harness h;
    h.platform.AddDrive("C:\\", quota);
    h.platform.AddDrive("D:\\", badVolume);
    h.platform.AddDrive("E:\\", badFree);
    h.platform.AddDrive("F:\\", noBytes);
    h.platform.AddDrive("G:\\", Fixed(1, 2));
    h.platform.AddDrive("H:\\", Fixed(1, 2));
    h.Drives(list).Mode("0");
    if (wide) h.Wide();
    EXPECT_EQ(h.Run(), 21u);
    EXPECT_EQ(
        h.platform.ConsoleText(),
        Banner() + ConsoleLines({"Error: WinApi GetVolumeInformation filed when has call for D:\\",
                                 "Error: WinApi GetDiskFreeSpace filed when has call for E:\\",
                                 "More than 32 fixed drives, the rest is ignored", "Done"}));
    // Each byte-count query follows the free-space query of its entry.
    std::vector<std::string> asked;
    const std::vector<fake::CallRecord>& calls = h.platform.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].Kind != CallKind::DiskFreeSpaceEx) continue;
      asked.push_back(calls[i].Detail);
      EXPECT_EQ(calls[i - 1], (fake::CallRecord{CallKind::DiskFreeSpace, calls[i].Detail}));
    }
    std::vector<std::string> kept = {"C:\\", "F:\\", "G:\\"};
    for (int i = 0; i < 29; ++i) kept.push_back("C:\\");
    EXPECT_EQ(asked, wide ? kept : std::vector<std::string>{});
    const DriveTable& t = h.state->Drives;
    ASSERT_EQ(t.Count, 32u);
    const ByteCountQuery asked0 = wide ? ByteCountQuery::Answered : ByteCountQuery::NotAsked;
    EXPECT_EQ(t.Entries[0].ByteCounts, asked0);
    EXPECT_EQ(t.Entries[1].RootPathName.view(), "F:\\");
    EXPECT_EQ(t.Entries[1].ByteCounts, wide ? ByteCountQuery::Failed : ByteCountQuery::NotAsked);
    EXPECT_EQ(t.Entries[2].ByteCounts, asked0);
    if (wide) {
      EXPECT_EQ(t.Entries[0].FreeBytesAvailableToCaller, 5000u);
      EXPECT_EQ(t.Entries[0].TotalNumberOfBytes, 9000u);
      EXPECT_EQ(t.Entries[2].FreeBytesAvailableToCaller, 4096u);
      EXPECT_EQ(t.Entries[2].TotalNumberOfBytes, 8192u);
    }
  }
}

TEST(DriveSurvey, EntriesReachTheQueriesUnchanged) {
  Harness h;
  h.platform.AddDrive(" C:\\", Fixed(1, 2));
  h.Drives(" C:\\,,C:\\,").Mode("0");
  h.Run();
  std::vector<std::string> roots;
  for (const fake::CallRecord& c : h.platform.Calls()) {
    if (c.Kind == CallKind::DriveType) roots.push_back(c.Detail);
  }
  EXPECT_EQ(roots, (std::vector<std::string>{" C:\\", "\\", "C:\\", ""}));
  EXPECT_EQ(h.state->Drives.Count, 1u);
}

TEST(DriveSurvey, EachRunStartsFromAnEmptyList) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.platform.AddDrive("D:\\", Fixed(3, 4));
  h.Drives("C:\\,D:\\,C:\\").Run();
  EXPECT_EQ(h.state->Drives.Count, 3u);
  h.Drives("D:\\").Run();
  ASSERT_EQ(h.state->Drives.Count, 1u);
  EXPECT_EQ(h.state->Drives.Entries[0].RootPathName.view(), "D:\\");
  // clang-format off
  EXPECT_EQ(h.History(), std::string("\x00\x30\x00\x00\x00\x40\x00\x00" "D", 9));
  // clang-format on
}

TEST(DriveSurvey, VolumeNameWithoutTerminatorIsCutAtTheBuffer) {
  Harness h;
  FakeDrive d = Fixed(1, 2, "LABEL");
  d.UnterminatedLabel = true;
  h.platform.AddDrive("C:\\", d);
  h.Drives("C:\\").Mode("3");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.state->Drives.Entries[0].VolumeName.size(), 250u);
}

}  // namespace
}  // namespace vornalis
