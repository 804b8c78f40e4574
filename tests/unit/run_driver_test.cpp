// A whole run against the fake in its order: the banner, the sections the
// report mode selects, "Done", and the lines of a run that found no drive.
// The binding and the survey have their own files.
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

}  // namespace
}  // namespace vornalis
