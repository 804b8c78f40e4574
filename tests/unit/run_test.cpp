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
using testing::Banner;
using testing::ConsoleLines;
using testing::Fixed;
using testing::Harness;
using testing::SetText;

TEST(Run, FullRunPrintsBannerAndDoneAndLeavesNothingOpen) {
  Harness h;
  h.sys.AddDrive("C:\\", Fixed(100, 200));
  h.Drives("C:\\").Mode("2", "1");
  std::memset(h.result.Unused, 0x5A, sizeof h.result.Unused);
  std::memset(h.params.Unused300, 0xA5, sizeof h.params.Unused300);
  std::memset(h.params.Value700, 0xFF, sizeof h.params.Value700);
  const ResultFileRecord resultBefore = h.result;
  const PluginParamBlock paramsBefore = h.params;

  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.sys.ConsoleText(), Banner() + ConsoleLines({"Done"}));
  EXPECT_EQ(h.sys.LoadedModuleCount(), 0);
  EXPECT_EQ(h.sys.OpenHandleCount(), 0u);
  EXPECT_EQ(std::memcmp(&resultBefore, &h.result, sizeof h.result), 0);
  EXPECT_EQ(std::memcmp(&paramsBefore, &h.params, sizeof h.params), 0);
}

TEST(Run, BindsInOrderAndHandsOverTheInfoBlock) {
  Harness h;
  h.sys.AddDrive("C:\\", Fixed(1, 2));
  h.Drives("C:\\").Mode("0");
  std::memset(&h.params.EchoText2, 0x77, sizeof h.params.EchoText2);  // slack behind the text
  SetText(h.params.EchoText1, "AB");
  SetText(h.params.EchoText2, "");
  for (std::uint8_t k = 0; k < 64; ++k) h.host.CharTable[k] = static_cast<std::uint8_t>(k + 1);

  h.Run();

  std::vector<std::string> binding;
  for (const fake::CallRecord& c : h.sys.Calls()) {
    if (c.Kind == CallKind::LoadModule || c.Kind == CallKind::FindProc ||
        c.Kind == CallKind::FreeModule) {
      binding.push_back(std::string(fake::CallKindName(c.Kind)) + " " + c.Detail);
    }
  }
  const std::string host = testing::kHostPath;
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
  h.sys.AddDrive("C:\\", Fixed(1, 2));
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

// The run needs all three host functions and a frame table; without them it
// says so in one line, releases the library and calls nothing it was not given.
TEST(Run, UnusableHostLibraryEndsTheRunWithOneLine) {
  struct Case {
    const char* name;
    bool installed, nfo, chars, caption, nullTable;
    const char* line;
    std::vector<std::string> hostCalls;
    // clang-format off
  } cases[] = {
      {"missing", false, true, true, true, false,
       "Error: can`t load host library, run aborted: C:\\host\\hostlib.dll", {}},
      {"no SetDllPluginNfo", true, false, true, true, false,
       "Error: host library lacks SetDllPluginNfo, run aborted", {}},
      {"no SetCharsCh", true, true, false, true, false,
       "Error: host library lacks SetCharsCh, run aborted", {"SetDllPluginNfo"}},
      {"null table", true, true, true, true, true,
       "Error: host library gave no frame characters, run aborted",
       {"SetDllPluginNfo", "SetCharsCh"}},
      {"no WritePluginCaption", true, true, true, false, false,
       "Error: host library lacks WritePluginCaption, run aborted",
       {"SetDllPluginNfo", "SetCharsCh"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Harness h(c.nfo, c.chars, c.caption);
    if (!c.installed) SetText(h.params.HostLibraryPath, "C:\\host\\other.dll");
    h.host.StoreNullTable = c.nullTable;
    h.sys.AddDrive("C:\\", Fixed(1, 2));
    h.Drives("C:\\").Mode("2");

    EXPECT_EQ(h.Run(), 21u) << c.name;
    std::string line = c.line;
    if (!c.installed) line.replace(line.find("hostlib"), 7, "other");
    EXPECT_EQ(h.sys.ConsoleText(), Banner() + ConsoleLines({line})) << c.name;
    EXPECT_EQ(h.host.Calls, c.hostCalls) << c.name;
    EXPECT_EQ(h.sys.LoadedModuleCount(), 0) << c.name;
    EXPECT_EQ(h.sys.CallCount(CallKind::DriveType), 0u) << c.name;
    EXPECT_FALSE(h.sys.HasFile("savedrv.qdx")) << c.name;
  }
}

TEST(Run, SurveyKeepsFixedDrivesThatAnswerBothQueries) {
  Harness h;
  h.sys.AddDrive("C:\\", Fixed(10, 20, "SYS"));
  FakeDrive badVolume = Fixed(1, 2);
  badVolume.VolumeOk = false;
  h.sys.AddDrive("D:\\", badVolume);
  FakeDrive cdrom = Fixed(1, 2);
  cdrom.Type = 5;
  h.sys.AddDrive("E:\\", cdrom);
  FakeDrive badFree = Fixed(1, 2);
  badFree.FreeOk = false;
  h.sys.AddDrive("F:\\", badFree);
  FakeDrive longFs = Fixed(30, 40, "LAST", 0xCAFE);
  longFs.FileSystem = "ABCDEFGHIJKLMNOPQRST";
  h.sys.AddDrive("G:\\", longFs);
  h.Drives("C:\\,D:\\,E:\\,F:\\,Q:\\,G:\\").Mode("0");

  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.sys.ConsoleText(),
            Banner() + ConsoleLines({
                           "Error: WinApi GetVolumeInformation filed when has call for D:\\",
                           "Error: WinApi GetDiskFreeSpace filed when has call for F:\\",
                           "Done",
                       }));
  const DriveTable& t = h.state->Drives;
  ASSERT_EQ(t.Count, 2u);
  EXPECT_EQ(t.Entries[0].RootPathName.view(), "C:\\");
  EXPECT_EQ(t.Entries[0].VolumeName.view(), "SYS");
  EXPECT_EQ(t.Entries[0].FileSystemName.view(), "NTFS");
  EXPECT_EQ(t.Entries[1].RootPathName.view(), "G:\\");
  EXPECT_EQ(t.Entries[1].FileSystemName.view(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(t.Entries[1].VolumeSerialNumber, 0xCAFEu);
  EXPECT_EQ(t.Entries[1].SectorsPerCluster, 8u);
  EXPECT_EQ(t.Entries[1].BytesPerSector, 512u);
  EXPECT_EQ(t.Entries[1].NumberOfFreeClusters, 30u);
  EXPECT_EQ(t.Entries[1].TotalNumberOfClusters, 40u);
}

TEST(Run, EntriesReachTheQueriesUnchanged) {
  Harness h;
  h.sys.AddDrive(" C:\\", Fixed(1, 2));
  h.Drives(" C:\\,,C:\\,").Mode("0");
  h.Run();
  std::vector<std::string> roots;
  for (const fake::CallRecord& c : h.sys.Calls()) {
    if (c.Kind == CallKind::DriveType) roots.push_back(c.Detail);
  }
  EXPECT_EQ(roots, (std::vector<std::string>{" C:\\", "\\", "C:\\", ""}));
  EXPECT_EQ(h.state->Drives.Count, 1u);
}

TEST(Run, NoDrivePassedPrintsTheFailureLinesAndTouchesNoFile) {
  Harness h;
  FakeDrive cdrom = Fixed(1, 2);
  cdrom.Type = 5;
  h.sys.AddDrive("E:\\", cdrom);
  h.Drives("E:\\,Q:\\").Mode("2", "1");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.sys.ConsoleText(),
            Banner() + ConsoleLines({"All options failed. Can`t retreive information from "
                                     "params. Read documentation",
                                     "Plug`in aborted"}));
  EXPECT_EQ(h.sys.CallCount(CallKind::OpenFile), 0u);
  EXPECT_EQ(h.sys.LoadedModuleCount(), 0);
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
    h.sys.AddDrive("C:\\", Fixed(1, 2));
    h.Drives("C:\\").Mode(c.mode);
    EXPECT_EQ(h.Run(), 21u);
    EXPECT_EQ(h.Captions(), c.captions) << "mode " << c.mode;
    EXPECT_EQ(h.History().size(), 9u) << "mode " << c.mode;
    EXPECT_EQ(h.sys.ConsoleText(), Banner() + ConsoleLines({"Done"})) << "mode " << c.mode;
  }
}

TEST(Run, EachRunStartsFromAnEmptyList) {
  Harness h;
  h.sys.AddDrive("C:\\", Fixed(1, 2));
  h.sys.AddDrive("D:\\", Fixed(3, 4));
  h.Drives("C:\\,D:\\,C:\\").Run();
  EXPECT_EQ(h.state->Drives.Count, 3u);
  h.Drives("D:\\").Run();
  ASSERT_EQ(h.state->Drives.Count, 1u);
  EXPECT_EQ(h.state->Drives.Entries[0].RootPathName.view(), "D:\\");
  // clang-format off
  EXPECT_EQ(h.History(), std::string("\x00\x30\x00\x00\x00\x40\x00\x00" "D", 9));
  // clang-format on
}

TEST(Run, TablesNeverOverflow) {
  Harness h;
  std::string list;
  for (int i = 0; i < 45; ++i) list += std::string(i ? "," : "") + "C:\\";
  h.sys.AddDrive("C:\\", Fixed(1, 2));
  h.Drives(list).Mode("2");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.sys.ConsoleText(),
            Banner() + ConsoleLines({"Drive list holds more than 40 entries, the rest is ignored",
                                     "More than 32 fixed drives, the rest is ignored", "Done"}));
  EXPECT_EQ(h.state->Drives.Count, 32u);
  EXPECT_EQ(h.sys.CallCount(CallKind::DriveType), 40u);  // every entry of the list surveyed
  EXPECT_EQ(h.History().size(), 32u * 9);
}

TEST(Run, EntriesAfterAFullTableStillReportTheirErrors) {
  Harness h;
  std::string list;
  for (int i = 0; i < 33; ++i) list += "C:\\,";
  fake::FakeDrive broken = Fixed(1, 2);
  broken.VolumeOk = false;
  h.sys.AddDrive("C:\\", Fixed(1, 2));
  h.sys.AddDrive("E:\\", broken);
  h.Drives(list + "E:\\").Mode("0");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(
      h.sys.ConsoleText(),
      Banner() + ConsoleLines({"Error: WinApi GetVolumeInformation filed when has call for E:\\",
                               "More than 32 fixed drives, the rest is ignored", "Done"}));
  EXPECT_EQ(h.state->Drives.Count, 32u);
}

TEST(Run, VolumeNameWithoutTerminatorIsCutAtTheBuffer) {
  Harness h;
  FakeDrive d = Fixed(1, 2, "LABEL");
  d.UnterminatedLabel = true;
  h.sys.AddDrive("C:\\", d);
  h.Drives("C:\\").Mode("3");
  EXPECT_EQ(h.Run(), 21u);
  EXPECT_EQ(h.state->Drives.Entries[0].VolumeName.size(), 250u);
}

}  // namespace
}  // namespace vornalis
