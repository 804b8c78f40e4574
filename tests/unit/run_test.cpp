// A whole run against the fake: binding, survey, dispatch and the console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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
using unit::SetText;

TEST(Run, FullRunPrintsBannerAndDoneAndLeavesNothingOpen) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(100, 200));
  h.Drives("C:\\").Mode("2", "1");
  std::memset(h.result.Unused, 0x5A, sizeof h.result.Unused);
  std::memset(h.params.Unused300, 0xA5, sizeof h.params.Unused300);
  std::memset(h.params.Value700, 0xFF, sizeof h.params.Value700);
  const ResultFileRecord resultBefore = h.result;
  const PluginParamBlock paramsBefore = h.params;

  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.platform.ConsoleText(), Banner() + ConsoleLines({"Done"}));
  EXPECT_EQ(h.platform.LoadedModuleCount(), 0);
  EXPECT_EQ(h.platform.OpenHandleCount(), 0u);
  EXPECT_EQ(std::memcmp(&resultBefore, &h.result, sizeof h.result), 0);
  EXPECT_EQ(std::memcmp(&paramsBefore, &h.params, sizeof h.params), 0);
}

TEST(Run, BindsInOrderAndHandsOverTheInfoBlock) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\").Mode("0");
  std::memset(&h.params.EchoText2, 0x77, sizeof h.params.EchoText2);  // slack behind the text
  SetText(h.params.EchoText1, "AB");
  SetText(h.params.EchoText2, "");
  for (std::uint8_t k = 0; k < kFrameCharCount; ++k)
    h.host.CharTable[k] = static_cast<std::uint8_t>(k + 1);

  h.Run();

  std::vector<std::string> binding;
  for (const fake::CallRecord& c : h.platform.Calls()) {
    if (c.Kind == CallKind::LoadModule || c.Kind == CallKind::FindProc ||
        c.Kind == CallKind::FreeModule) {
      binding.push_back(std::string(fake::CallKindName(c.Kind)) + " " + c.Detail);
    }
  }
  const std::string host = unit::kHostPath;
  EXPECT_EQ(binding, (std::vector<std::string>{"LoadModule " + host, "FindProc SetDllPluginNfo",
                                               "FindProc SetCharsCh", "FindProc WritePluginCaption",
                                               "FreeModule " + host}));
  EXPECT_EQ(h.host.Calls, (std::vector<std::string>{"SetDllPluginNfo", "SetCharsCh"}));

  EXPECT_EQ(h.host.ReceivedInfoAddress, &h.state->InfoBlock);
  std::uint8_t expected[1024] = {2, 'A', 'B'};
  EXPECT_EQ(std::memcmp(&h.host.ReceivedInfo, expected, 1024), 0);
  for (std::uint32_t k = 0; k < kFrameCharCount; ++k) EXPECT_EQ(h.state->Frame.Chars[k], k + 1);
}

TEST(Run, EchoTextsCrossOverToTheInfoBlock) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\");
  SetText(h.params.EchoText1, std::string(255, '1'));
  SetText(h.params.EchoText2, "second");
  h.Run();
  EXPECT_EQ(h.host.ReceivedInfo.EchoText1.view(), std::string(255, '1'));
  EXPECT_EQ(h.host.ReceivedInfo.EchoText2.view(), "second");
  for (std::size_t i = 0x107; i < 1024; ++i) {
    ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(&h.host.ReceivedInfo)[i], 0) << i;
  }
}

// The info block is module storage that every run refills: a run with short
// echo texts hands over zeros behind them, whatever an earlier run or the
// storage itself held there.
TEST(Run, TheInfoBlockIsZeroedBeforeTheEchoTextsGoIn) {
  Harness h;
  h.platform.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\").Mode("0");
  std::memset(&h.state->InfoBlock, 0xCC, sizeof h.state->InfoBlock);
  for (const std::string echo2 : {"", "second text"}) {
    SCOPED_TRACE(echo2);
    SetText(h.params.EchoText1, std::string(255, 'x'));
    SetText(h.params.EchoText2, std::string(255, 'y'));
    h.Run();
    SetText(h.params.EchoText1, "AB");
    SetText(h.params.EchoText2, echo2);
    h.Run();
    std::uint8_t expected[1024] = {2, 'A', 'B'};
    expected[0x100] = static_cast<std::uint8_t>(echo2.size());
    std::memcpy(expected + 0x101, echo2.data(), echo2.size());
    EXPECT_EQ(std::memcmp(&h.host.ReceivedInfo, expected, 1024), 0);
  }
}

// The run needs all three host functions and a frame table; without them it
// says so in one line, releases the library and calls nothing it was not given.
TEST(Run, UnusableHostLibraryEndsTheRunWithOneLine) {
  struct Case {
    const char* name;
    bool installed = true;
    Harness::HostFunctions exports = {};
    bool nullTable = false;
    const char* line = "";
    std::vector<std::string> hostCalls = {};
  } cases[] = {
      {.name = "missing",
       .installed = false,
       .line = "Error: can`t load host library, run aborted: C:\\host\\hostlib.dll"},
      {.name = "no SetDllPluginNfo",
       .exports = {.setDllPluginNfo = false},
       .line = "Error: host library lacks SetDllPluginNfo, run aborted"},
      {.name = "no SetCharsCh",
       .exports = {.setCharsCh = false},
       .line = "Error: host library lacks SetCharsCh, run aborted",
       .hostCalls = {"SetDllPluginNfo"}},
      {.name = "null table",
       .nullTable = true,
       .line = "Error: host library gave no frame characters, run aborted",
       .hostCalls = {"SetDllPluginNfo", "SetCharsCh"}},
      {.name = "no WritePluginCaption",
       .exports = {.writePluginCaption = false},
       .line = "Error: host library lacks WritePluginCaption, run aborted",
       .hostCalls = {"SetDllPluginNfo", "SetCharsCh"}},
  };
  for (const Case& c : cases) {
    Harness h(c.exports);
    if (!c.installed) SetText(h.params.HostLibraryPath, "C:\\host\\other.dll");
    h.host.StoreNullTable = c.nullTable;
    h.platform.AddDrive("C:\\", Fixed(1, 2));
    h.Drives("C:\\").Mode("2");

    EXPECT_EQ(h.Run(), 21u) << c.name;
    std::string line = c.line;
    if (!c.installed) line.replace(line.find("hostlib"), 7, "other");
    EXPECT_EQ(h.platform.ConsoleText(), Banner() + ConsoleLines({line})) << c.name;
    EXPECT_EQ(h.host.Calls, c.hostCalls) << c.name;
    EXPECT_EQ(h.platform.LoadedModuleCount(), 0) << c.name;
    EXPECT_EQ(h.platform.CallCount(CallKind::DriveType), 0u) << c.name;
    EXPECT_FALSE(h.platform.HasFile("savedrv.qdx")) << c.name;
  }
}

// The survey keeps the fixed drives that answer both queries, in list order
// and at most 32; every failed query has its line, also for the entries after
// a full table, and the line about the dropped drives comes after the survey.
TEST(Run, SurveyKeepsFixedDrivesThatAnswerBothQueries) {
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

TEST(Run, EntriesReachTheQueriesUnchanged) {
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

TEST(Run, NoDrivePassedPrintsTheFailureLinesAndTouchesNoFile) {
  Harness h;
  FakeDrive cdrom = Fixed(1, 2);
  cdrom.Type = 5;
  h.platform.AddDrive("E:\\", cdrom);
  h.Drives("E:\\,Q:\\").Mode("2", "1");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.platform.ConsoleText(),
            Banner() + ConsoleLines({"All options failed. Can`t retreive information from "
                                     "params. Read documentation",
                                     "Plug`in aborted"}));
  EXPECT_EQ(h.platform.CallCount(CallKind::OpenFile), 0u);
  EXPECT_EQ(h.platform.LoadedModuleCount(), 0);
  EXPECT_EQ(h.host.Calls, (std::vector<std::string>{"SetDllPluginNfo", "SetCharsCh"}));
}

TEST(Run, ReportModeSelectsTheSections) {
  struct Case {
    const char* mode;
    std::vector<std::string> captions;
  } cases[] = {
      {"1", {"Disk size statistics"}},
      {"2", {"Disk size statistics", "Disk information"}},
      {" 2", {"Disk size statistics", "Disk information"}},
      {"$2", {"Disk size statistics", "Disk information"}},
      {"-2x", {"Disk size statistics", "Disk information"}},
      {"3", {"Disk information"}},
      {"0", {}},
      {"7", {}},
      {"-2", {}},
      {"abc", {}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.AddDrive("C:\\", Fixed(1, 2));
    h.Drives("C:\\").Mode(c.mode);
    EXPECT_EQ(h.Run(), 21u);
    EXPECT_EQ(h.Captions(), c.captions) << "mode " << c.mode;
    EXPECT_EQ(h.History().size(), 9u) << "mode " << c.mode;
    EXPECT_EQ(h.platform.ConsoleText(), Banner() + ConsoleLines({"Done"})) << "mode " << c.mode;
  }
}

TEST(Run, EachRunStartsFromAnEmptyList) {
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

TEST(Run, VolumeNameWithoutTerminatorIsCutAtTheBuffer) {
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
