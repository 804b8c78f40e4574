// Binding the host library in a whole run against the fake: the look-ups in
// their order, the info block handed over, the frame characters taken, and
// the one line of a library that cannot be used.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace vornalis {
namespace {

using fake::CallKind;
using unit::Banner;
using unit::ConsoleLines;
using unit::Fixed;
using unit::Harness;
using unit::SetText;

TEST(HostBinding, BindsInOrderAndHandsOverTheInfoBlock) {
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

TEST(HostBinding, EchoTextsCrossOverToTheInfoBlock) {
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
TEST(HostBinding, TheInfoBlockIsZeroedBeforeTheEchoTextsGoIn) {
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
TEST(HostBinding, UnusableHostLibraryEndsTheRunWithOneLine) {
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

}  // namespace
}  // namespace vornalis
