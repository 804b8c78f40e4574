// What the fake offers beyond Windows' own behaviour (which tests/seam holds
// it to): injected failures, the call log, other processes' opens, scripted
// drives and the host library.
#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin/host_functions.h"
#include "report/frame_chars.h"

namespace vornalis::fake {
namespace {

constexpr std::uint32_t kReadWrite = kGenericRead | kGenericWrite;
constexpr std::uint32_t kShareBoth = kFileShareRead | kFileShareWrite;
constexpr const char* kFile = "C:\\data\\file.txt";
constexpr const char* kModule = "C:\\lib\\module.dll";

void SomeProc() {}

FileHandle OpenExisting(FakePlatform& sys, const char* path, std::uint32_t access,
                        std::uint32_t share) {
  return sys.OpenFile(path, access, share, kOpenExisting, kFileAttributeNormal, nullptr);
}

// ------------------------------------------------------------ injected failures

// A platform with one of everything, and one call of each kind that tells
// whether it succeeded and checks that a failure left no trace.
struct World {
  FakePlatform sys;
  FileHandle file;
  ModuleHandle module;

  World() {
    FakeDrive d;
    d.Label = "DATA";
    d.FreeClusters = 1;
    d.TotalClusters = 2;
    sys.AddDrive("C:\\", d);
    sys.SetFile(kFile, "abcdef");
    sys.AddModule(kModule, {{"Proc", &SomeProc}});
    file = OpenExisting(sys, kFile, kReadWrite, kShareBoth);
    module = sys.LoadModule(kModule);
  }
};

struct KindCase {
  CallKind Kind;
  // Makes one call of the kind; true when it succeeded. When it failed, it
  // checks (with EXPECTs) that it answered as a failure and changed nothing.
  std::function<bool(World&)> Call;
};

std::vector<KindCase> KindCases() {
  return {
      {CallKind::DriveType, [](World& w) { return w.sys.DriveType("C:\\") == kDriveFixed; }},
      {CallKind::VolumeInformation,
       [](World& w) {
         char label[16] = "untouched", fs[16] = "untouched";
         std::uint32_t serial = 99;
         const bool ok =
             w.sys.VolumeInformation("C:\\", label, sizeof label, &serial, fs, sizeof fs);
         if (!ok) {
           EXPECT_STREQ(label, "untouched");
           EXPECT_STREQ(fs, "untouched");
           EXPECT_EQ(serial, 0u);
         }
         return ok;
       }},
      {CallKind::DiskFreeSpace,
       [](World& w) {
         std::uint32_t spc = 99, bps = 99, free = 99, total = 99;
         const bool ok = w.sys.DiskFreeSpace("C:\\", &spc, &bps, &free, &total);
         if (!ok) {
           EXPECT_EQ(spc + bps + free + total, 0u);
         }
         return ok;
       }},
      {CallKind::LoadModule,
       [](World& w) {
         const int before = w.sys.LoadedModuleCount();
         const bool ok = w.sys.LoadModule(kModule) != nullptr;
         if (!ok) {
           EXPECT_EQ(w.sys.LoadedModuleCount(), before);
         }
         return ok;
       }},
      {CallKind::FindProc, [](World& w) { return w.sys.FindProc(w.module, "Proc") != nullptr; }},
      {CallKind::FreeModule,
       [](World& w) {
         const int before = w.sys.LoadedModuleCount();
         w.sys.FreeModule(w.module);
         const bool ok = w.sys.LoadedModuleCount() == before - 1;
         if (ok) w.module = w.sys.LoadModule(kModule);  // keep one reference for later calls
         return ok;
       }},
      {CallKind::OpenFile,
       [](World& w) {
         const std::uint32_t before = w.sys.OpenHandleCount();
         FileHandle h = w.sys.OpenFile(kFile, kReadWrite, kShareBoth, kCreateAlways,
                                       kFileAttributeNormal, nullptr);
         if (h == InvalidFileHandle()) {
           EXPECT_EQ(w.sys.OpenHandleCount(), before);
           EXPECT_EQ(w.sys.FileBytes(kFile), "abcdef");  // not emptied
           return false;
         }
         w.sys.SetFile(kFile, "abcdef");
         return true;
       }},
      {CallKind::Read,
       [](World& w) {
         char buffer[2];
         std::uint32_t got = 99;
         w.sys.Seek(w.file, 0, kFileBegin);
         const bool ok = w.sys.Read(w.file, buffer, 2, &got);
         if (!ok) {
           EXPECT_EQ(got, 0u);
         }
         return ok;
       }},
      {CallKind::Write,
       [](World& w) {
         std::uint32_t written = 99;
         w.sys.Seek(w.file, 0, kFileBegin);
         const bool ok = w.sys.Write(w.file, "ab", 2, &written);
         if (!ok) {
           EXPECT_EQ(written, 0u);
           EXPECT_EQ(w.sys.FileBytes(kFile), "abcdef");
         }
         return ok;
       }},
      {CallKind::Seek, [](World& w) { return w.sys.Seek(w.file, 2, kFileBegin) == 2; }},
      {CallKind::Truncate,
       [](World& w) {
         w.sys.Seek(w.file, 6, kFileBegin);
         return w.sys.Truncate(w.file);
       }},
      {CallKind::Close,
       [](World& w) {
         const bool ok = w.sys.Close(w.file);
         if (ok) {
           w.file = OpenExisting(w.sys, kFile, kReadWrite, kShareBoth);
         } else {
           EXPECT_EQ(w.sys.OpenHandleCount(), 1u);  // still open
         }
         return ok;
       }},
      {CallKind::Console,
       [](World& w) {
         const std::size_t before = w.sys.ConsoleText().size();
         w.sys.Console("xy", 2);
         return w.sys.ConsoleText().size() == before + 2;
       }},
  };
}

TEST(FakeFaults, FailNthFailsExactlyThatCallOfTheKind) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(CallKindName(c.Kind));
    World w;
    ASSERT_TRUE(c.Call(w)) << "succeeds before any fault";
    w.sys.FailNth(c.Kind, 2);
    EXPECT_TRUE(c.Call(w));
    EXPECT_FALSE(c.Call(w));
    EXPECT_TRUE(c.Call(w));
    EXPECT_EQ(w.sys.InjectedFailureCount(), 1u);
  }
}

TEST(FakeFaults, PersistentFailNthFailsEveryLaterCallUntilCleared) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(CallKindName(c.Kind));
    World w;
    w.sys.FailNth(c.Kind, 2, true);
    EXPECT_TRUE(c.Call(w));
    EXPECT_FALSE(c.Call(w));
    EXPECT_FALSE(c.Call(w));
    w.sys.ClearFaults();
    EXPECT_TRUE(c.Call(w));
  }
}

TEST(FakeFaults, FailNthLeavesOtherKindsAlone) {
  World w;
  w.sys.FailNth(CallKind::Write, 1, true);
  for (const KindCase& c : KindCases()) {
    if (c.Kind == CallKind::Write) continue;
    SCOPED_TRACE(CallKindName(c.Kind));
    EXPECT_TRUE(c.Call(w));
  }
}

TEST(FakeFaults, FailCallNumberCountsEveryCallFromConstruction) {
  struct Case {
    std::uint64_t Number;
    bool Persistent;
    std::vector<bool> Outcomes;  // of the DriveType calls 3..7 (1 and 2 are the setup's)
  } cases[] = {
      {.Number = 5, .Persistent = false, .Outcomes = {true, true, false, true, true}},
      {.Number = 5, .Persistent = true, .Outcomes = {true, true, false, false, false}},
      {.Number = 1, .Persistent = false, .Outcomes = {true, true, true, true, true}},  // behind us
      {.Number = 0,
       .Persistent = true,
       .Outcomes = {true, true, true, true, true}},  // arms nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << c.Number << " persistent " << c.Persistent);
    World w;  // makes calls 1 (OpenFile) and 2 (LoadModule)
    ASSERT_EQ(w.sys.CallCount(), 2u);
    w.sys.FailCallNumber(c.Number, c.Persistent);
    std::vector<bool> outcomes;
    for (int i = 0; i < 5; ++i) outcomes.push_back(w.sys.DriveType("C:\\") == kDriveFixed);
    EXPECT_EQ(outcomes, c.Outcomes);
  }
}

TEST(FakeFaults, FailedCallsAreLoggedLikeOthers) {
  World w;
  w.sys.FailNth(CallKind::DriveType, 1);
  EXPECT_EQ(w.sys.DriveType("C:\\"), 0u);
  EXPECT_EQ(w.sys.Calls().back(), (CallRecord{CallKind::DriveType, "C:\\"}));
  EXPECT_EQ(w.sys.CallCount(CallKind::DriveType), 1u);
}

// ------------------------------------------------------------ call log

TEST(FakeCallLog, RecordsEachCallWithWhatItNamed) {
  FakePlatform sys;
  sys.SetFile(kFile, "abc");
  sys.AddModule(kModule, {{"Proc", &SomeProc}});

  sys.DriveType("D:\\");
  ModuleHandle m = sys.LoadModule(kModule);
  sys.FindProc(m, "Proc");
  FileHandle h = OpenExisting(sys, kFile, kReadWrite, 0);
  char buffer[4];
  std::uint32_t n = 0;
  sys.Read(h, buffer, sizeof buffer, &n);
  sys.Write(h, "x", 1, &n);
  sys.Seek(h, 0, kFileBegin);
  sys.Truncate(h);
  sys.Close(h);
  sys.Close(h);  // no longer a handle of the fake's
  sys.FreeModule(m);
  sys.Console("hello\r\n", 7);
  sys.OpenFile("C:\\missing.txt", kGenericRead, 0, kOpenExisting, 0, nullptr);

  // clang-format off
  const std::vector<CallRecord> expected = {
      {CallKind::DriveType, "D:\\"},     {CallKind::LoadModule, kModule},
      {CallKind::FindProc, "Proc"},      {CallKind::OpenFile, kFile},
      {CallKind::Read, kFile},           {CallKind::Write, kFile},
      {CallKind::Seek, kFile},           {CallKind::Truncate, kFile},
      {CallKind::Close, kFile},          {CallKind::Close, ""},
      {CallKind::FreeModule, kModule},   {CallKind::Console, "hello\r\n"},
      {CallKind::OpenFile, "C:\\missing.txt"},
      // clang-format on
  };
  EXPECT_EQ(sys.Calls(), expected);
  EXPECT_EQ(sys.CallCount(), expected.size());
  EXPECT_EQ(sys.CallCount(CallKind::Close), 2u);
}

// ------------------------------------------------------------ other processes

TEST(FakeHolds, AHeldFileIsSharedBothWaysWithSeamOpens) {
  struct Case {
    const char* Name;
    std::uint32_t HoldAccess, HoldShare, OpenAccess, OpenShare;
    bool Opens;
  } cases[] = {
      {"held for writing, sharing both", kGenericWrite, kShareBoth, kReadWrite, kShareBoth, true},
      {"held for writing, open sharing only read", kGenericWrite, kShareBoth, kReadWrite,
       kFileShareRead, false},
      {"held for reading, sharing nothing", kGenericRead, 0, kGenericRead, kShareBoth, false},
      {"held for reading, sharing read", kGenericRead, kFileShareRead, kGenericRead, kShareBoth,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakePlatform sys;
    sys.SetFile(kFile, "abc");
    const int token = sys.HoldFile(kFile, c.HoldAccess, c.HoldShare);
    ASSERT_GE(token, 0);
    EXPECT_EQ(sys.CallCount(), 0u) << "holding is no seam call";
    FileHandle h = OpenExisting(sys, kFile, c.OpenAccess, c.OpenShare);
    EXPECT_EQ(h != InvalidFileHandle(), c.Opens);
    if (h != InvalidFileHandle()) sys.Close(h);
    sys.ReleaseFile(token);
    h = OpenExisting(sys, kFile, c.OpenAccess, c.OpenShare);
    EXPECT_NE(h, InvalidFileHandle()) << "released";
    sys.Close(h);
  }
}

TEST(FakeHolds, AHoldIsRefusedWhereAnOpenWouldBe) {
  FakePlatform sys;
  sys.SetFile(kFile, "abc");
  sys.SetFile("C:\\locked.txt", "abc");
  sys.SetReadOnly("C:\\locked.txt", true);
  sys.MakeDirectory("C:\\dir");
  EXPECT_EQ(sys.HoldFile("C:\\missing.txt", kGenericRead, kShareBoth), -1);
  EXPECT_EQ(sys.HoldFile("C:\\dir", kGenericRead, kShareBoth), -1);
  EXPECT_EQ(sys.HoldFile("C:\\locked.txt", kGenericWrite, kShareBoth), -1);
  EXPECT_GE(sys.HoldFile("C:\\locked.txt", kGenericRead, kShareBoth), 0);

  FileHandle h = OpenExisting(sys, kFile, kGenericWrite, 0);
  ASSERT_NE(h, InvalidFileHandle());
  EXPECT_EQ(sys.HoldFile(kFile, kGenericRead, kShareBoth), -1);
  EXPECT_EQ(sys.OpenHandleCount(), 1u);
  sys.Close(h);
  EXPECT_EQ(sys.OpenHandleCount(), 0u);
  EXPECT_GE(sys.HoldFile(kFile, kGenericRead, kShareBoth), 0);
}

// A holder that lets go: it counts only the seam opens it keeps out, not the
// opens it lets by nor another holder's probe, and each refusal is a sharing
// violation.
TEST(FakeHolds, AHolderLetsGoAfterRefusingSoManyOpens) {
  FakePlatform sys;
  sys.SetFile(kFile, "abc");
  ASSERT_GE(sys.HoldFile(kFile, kGenericWrite, kShareBoth, 2), 0);
  // Let by: it shares writing, and nobody counts a probe.
  FileHandle h = OpenExisting(sys, kFile, kReadWrite, kShareBoth);
  ASSERT_NE(h, InvalidFileHandle());
  sys.Close(h);
  EXPECT_EQ(sys.HoldFile(kFile, kReadWrite, kFileShareRead), -1);
  for (int refused = 0; refused < 2; ++refused) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(OpenExisting(sys, kFile, kReadWrite, kFileShareRead), InvalidFileHandle());
    EXPECT_EQ(sys.LastError(), kErrorSharingViolation);
  }
  h = OpenExisting(sys, kFile, kReadWrite, kFileShareRead);
  EXPECT_NE(h, InvalidFileHandle()) << "let go after its second refusal";
  sys.Close(h);
}

// The causes only the fake can be asked for (the seam cases compare the rest
// with Windows): an unknown disposition, no path, an injected failure.
TEST(FakeFiles, AFailedOpenLeavesItsCauseForLastError) {
  FakePlatform sys;
  sys.SetFile(kFile, "abc");
  EXPECT_EQ(sys.OpenFile(kFile, kGenericRead, kShareBoth, 9, 0, nullptr), InvalidFileHandle());
  EXPECT_EQ(sys.LastError(), 87u);
  EXPECT_EQ(sys.OpenFile(nullptr, kGenericRead, kShareBoth, kOpenExisting, 0, nullptr),
            InvalidFileHandle());
  EXPECT_EQ(sys.LastError(), 3u);
  sys.FailNth(CallKind::OpenFile, 1);
  EXPECT_EQ(OpenExisting(sys, kFile, kGenericRead, kShareBoth), InvalidFileHandle());
  EXPECT_EQ(sys.LastError(), FakePlatform::kInjectedError);
  // Asked and waited, in the log with what they answered and asked for.
  sys.Wait(40);
  EXPECT_EQ(sys.WaitedMilliseconds(), 40u);
  const std::vector<CallRecord>& calls = sys.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], (CallRecord{CallKind::LastError, "31"}));
  EXPECT_EQ(calls.back(), (CallRecord{CallKind::Wait, "40"}));
}

TEST(FakeFiles, ChangesFromOutsideReachOpenHandles) {
  FakePlatform sys;
  sys.SetFile(kFile, "old");
  FileHandle h = OpenExisting(sys, kFile, kGenericRead, 0);
  ASSERT_NE(h, InvalidFileHandle());

  sys.SetFile(kFile, "new bytes");
  char buffer[16];
  std::uint32_t got = 0;
  ASSERT_TRUE(sys.Read(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "new bytes");

  // Removed, the name is free again while the old handle keeps the old file.
  sys.RemoveFile(kFile);
  EXPECT_FALSE(sys.HasFile(kFile));
  EXPECT_EQ(OpenExisting(sys, kFile, kGenericRead, kShareBoth), InvalidFileHandle());
  FileHandle fresh =
      sys.OpenFile(kFile, kGenericWrite, 0, kCreateAlways, kFileAttributeNormal, nullptr);
  EXPECT_NE(fresh, InvalidFileHandle());
  ASSERT_EQ(sys.Seek(h, 0, kFileBegin), 0u);
  ASSERT_TRUE(sys.Read(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "new bytes");
  EXPECT_EQ(sys.FileBytes(kFile), "");
}

// Each path has its own write clock: a tick a change, never back (not even
// for a file made anew after RemoveFile), whatever other files do. The query
// needs a handle with read access, as GetFileTime does.
TEST(FakeFiles, EachChangeOfAFileGivesItALaterWriteTime) {
  FakePlatform sys;
  const std::uint64_t tick = FakePlatform::kWriteTimeTick;
  sys.SetFile(kFile, "a");
  EXPECT_EQ(sys.WriteTimeOf(kFile), FakePlatform::kFirstWriteTime);
  sys.SetFile("C:\\other.txt", "b");
  EXPECT_EQ(sys.WriteTimeOf("C:\\other.txt"), FakePlatform::kFirstWriteTime);
  FileHandle w = OpenExisting(sys, kFile, kReadWrite, kShareBoth);
  ASSERT_NE(w, InvalidFileHandle());
  std::uint32_t n = 0;
  EXPECT_TRUE(sys.Write(w, "", 0, &n));  // nothing written: no change
  EXPECT_EQ(sys.WriteTimeOf(kFile), FakePlatform::kFirstWriteTime);
  EXPECT_TRUE(sys.Write(w, "a", 1, &n));
  EXPECT_EQ(sys.WriteTimeOf(kFile), FakePlatform::kFirstWriteTime + tick);
  EXPECT_TRUE(sys.Truncate(w));
  std::uint64_t t = 0;
  EXPECT_TRUE(sys.FileWriteTime(w, &t));
  EXPECT_EQ(t, FakePlatform::kFirstWriteTime + 2 * tick);
  ASSERT_TRUE(sys.Close(w));
  FileHandle writeOnly = OpenExisting(sys, kFile, kGenericWrite, kShareBoth);
  t = 1;
  EXPECT_FALSE(sys.FileWriteTime(writeOnly, &t));
  EXPECT_EQ(t, 0u);
  ASSERT_TRUE(sys.Close(writeOnly));
  sys.RemoveFile(kFile);
  EXPECT_EQ(sys.WriteTimeOf(kFile), 0u);
  FileHandle fresh =
      sys.OpenFile(kFile, kGenericWrite, 0, kCreateAlways, kFileAttributeNormal, nullptr);
  ASSERT_NE(fresh, InvalidFileHandle());
  EXPECT_EQ(sys.WriteTimeOf(kFile), FakePlatform::kFirstWriteTime + 3 * tick);
  ASSERT_TRUE(sys.Close(fresh));
  EXPECT_EQ(sys.WriteTimeOf("C:\\other.txt"), FakePlatform::kFirstWriteTime);
}

// ------------------------------------------------------------ drives

TEST(FakeDrives, ScriptedAnswers) {
  FakePlatform sys;
  FakeDrive cdrom;
  cdrom.Type = 5;
  cdrom.VolumeOk = false;
  cdrom.FreeOk = false;
  sys.AddDrive("E:\\", cdrom);
  FakeDrive data;
  data.Label = "DATA";
  data.Serial = 0xCAFE;
  data.FileSystem = "FAT32";
  data.SectorsPerCluster = 4;
  data.BytesPerSector = 2048;
  data.FreeClusters = 10;
  data.TotalClusters = 20;
  sys.AddDrive("D:\\", data);

  EXPECT_EQ(sys.DriveType("E:\\"), 5u);
  EXPECT_EQ(sys.DriveType("D:\\"), kDriveFixed);
  EXPECT_EQ(sys.DriveType("d:\\"), 1u) << "roots are compared byte for byte";

  char label[8], fs[8];
  std::uint32_t serial = 0;
  EXPECT_FALSE(sys.VolumeInformation("E:\\", label, sizeof label, &serial, fs, sizeof fs));
  ASSERT_TRUE(sys.VolumeInformation("D:\\", label, sizeof label, &serial, fs, sizeof fs));
  EXPECT_STREQ(label, "DATA");
  EXPECT_STREQ(fs, "FAT32");
  EXPECT_EQ(serial, 0xCAFEu);

  std::uint32_t spc = 0, bps = 0, free = 0, total = 0;
  EXPECT_FALSE(sys.DiskFreeSpace("E:\\", &spc, &bps, &free, &total));
  ASSERT_TRUE(sys.DiskFreeSpace("D:\\", &spc, &bps, &free, &total));
  EXPECT_EQ(std::vector<std::uint32_t>({spc, bps, free, total}),
            std::vector<std::uint32_t>({4, 2048, 10, 20}));

  data.Type = 2;
  sys.AddDrive("D:\\", data);
  EXPECT_EQ(sys.DriveType("D:\\"), 2u) << "replaced";
}

TEST(FakeDrives, AnUnterminatedLabelFillsTheWholeBuffer) {
  struct Case {
    std::string Label;
    std::uint32_t Room;
    std::string Filled;
  } cases[] = {{"AB", 5, "ABABA"}, {"LONGER", 4, "LONG"}, {"", 3, "???"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    FakePlatform sys;
    FakeDrive d;
    d.Label = c.Label;
    d.UnterminatedLabel = true;
    sys.AddDrive("C:\\", d);
    char label[16];
    std::memset(label, '#', sizeof label);
    char fs[8];
    std::uint32_t serial = 0;
    ASSERT_TRUE(sys.VolumeInformation("C:\\", label, c.Room, &serial, fs, sizeof fs));
    EXPECT_EQ(std::string(label, c.Room), c.Filled);
    EXPECT_EQ(label[c.Room], '#');
  }
}

// ------------------------------------------------------------ modules

TEST(FakeModules, ReferencesAreCountedPerLoad) {
  FakePlatform sys;
  sys.AddModule(kModule, {{"Proc", &SomeProc}});
  sys.AddModule("C:\\other.dll", {});
  EXPECT_EQ(sys.LoadModule("C:\\unknown.dll"), nullptr);

  ModuleHandle a = sys.LoadModule(kModule);
  ModuleHandle b = sys.LoadModule(kModule);
  ModuleHandle other = sys.LoadModule("C:\\other.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(other, a);
  EXPECT_EQ(sys.LoadedModuleCount(), 3);
  EXPECT_EQ(sys.FindProc(a, "Proc"), &SomeProc);
  EXPECT_EQ(sys.FindProc(other, "Proc"), nullptr);

  sys.FreeModule(a);
  EXPECT_TRUE(sys.IsModuleLoaded(kModule));
  sys.FreeModule(b);
  EXPECT_FALSE(sys.IsModuleLoaded(kModule));
  EXPECT_EQ(sys.FindProc(a, "Proc"), nullptr) << "a freed module has no procs";
  sys.FreeModule(a);  // one free too many changes nothing
  sys.FreeModule(nullptr);
  EXPECT_EQ(sys.LoadedModuleCount(), 1);
}

// ------------------------------------------------------------ host library

struct HostFixture : testing::Test {
  FakePlatform sys;
  FakeHostLibrary host;
  ModuleHandle module = nullptr;

  void Load(bool nfo = true, bool chars = true, bool caption = true) {
    host.Install(sys, "C:\\host\\hostlib.dll", nfo, chars, caption);
    module = sys.LoadModule("C:\\host\\hostlib.dll");
    ASSERT_NE(module, nullptr);
  }
  template <typename Fn>
  Fn Proc(const char* name) {
    return reinterpret_cast<Fn>(sys.FindProc(module, name));
  }
};

TEST_F(HostFixture, ExportsOnlyTheChosenFunctions) {
  struct Case {
    bool Nfo = true, Chars = true, Caption = true;
  } cases[] = {{}, {.Nfo = false}, {.Chars = false}, {.Caption = false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Nfo << c.Chars << c.Caption);
    Load(c.Nfo, c.Chars, c.Caption);
    EXPECT_EQ(sys.FindProc(module, "SetDllPluginNfo") != nullptr, c.Nfo);
    EXPECT_EQ(sys.FindProc(module, "SetCharsCh") != nullptr, c.Chars);
    EXPECT_EQ(sys.FindProc(module, "WritePluginCaption") != nullptr, c.Caption);
    sys.FreeModule(module);
  }
}

TEST_F(HostFixture, SetDllPluginNfoKeepsACopyAndTheAddress) {
  Load();
  host.SetDllPluginNfoResult = 7;
  PluginInfoBlock info{};
  info.EchoText1.assign("one");
  info.EchoText2.assign("two");
  EXPECT_EQ(Proc<SetDllPluginNfoFn>("SetDllPluginNfo")(&info), 7u);
  info.EchoText1.assign("changed later");
  EXPECT_EQ(host.ReceivedInfo.EchoText1.view(), "one");
  EXPECT_EQ(host.ReceivedInfo.EchoText2.view(), "two");
  EXPECT_EQ(host.ReceivedInfoAddress, &info);
  EXPECT_EQ(host.Calls, std::vector<std::string>{"SetDllPluginNfo"});
}

TEST_F(HostFixture, SetCharsChStoresTheTableOrNull) {
  Load();
  const std::uint8_t* table = nullptr;
  Proc<SetCharsChFn>("SetCharsCh")(&table);
  EXPECT_EQ(table, host.CharTable);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), kFrameCharCount),
            "ABCDEFGHIJKLMNOPQRSTUVWXY");
  host.StoreNullTable = true;
  Proc<SetCharsChFn>("SetCharsCh")(&table);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(host.Calls, (std::vector<std::string>{"SetCharsCh", "SetCharsCh"}));
}

TEST_F(HostFixture, WritePluginCaptionWritesALineThroughTheSeamAtThePointer) {
  Load();
  sys.SetFile(kFile, "head|tail");
  FileHandle h = OpenExisting(sys, kFile, kReadWrite, 0);
  ASSERT_EQ(sys.Seek(h, 5, kFileBegin), 5u);
  Text255 caption;
  caption.assign("Caption");
  auto writeCaption = Proc<WritePluginCaptionFn>("WritePluginCaption");
  std::vector<std::string> seen;  // the caption, and the file as the host found it
  host.OnCaption = [&](std::string_view text) { seen = {std::string(text), sys.FileBytes(kFile)}; };
  const std::uint64_t before = sys.CallCount();
  writeCaption(h, &caption);
  EXPECT_EQ(seen, (std::vector<std::string>{"Caption", "head|tail"}));
  EXPECT_EQ(sys.FileBytes(kFile), "head|Caption\r\n");
  EXPECT_EQ(sys.Seek(h, 0, kFileCurrent), 14u);
  EXPECT_EQ(sys.Calls()[before], (CallRecord{CallKind::Write, kFile}));
  EXPECT_EQ(host.Calls, std::vector<std::string>{"WritePluginCaption:Caption"});

  // Its write fails like any other.
  sys.FailNth(CallKind::Write, 1);
  writeCaption(h, &caption);
  EXPECT_EQ(sys.FileBytes(kFile), "head|Caption\r\n");
}

TEST_F(HostFixture, AReadPastTheTwentyFifthFrameCharacterFaults) {
  Load();
  const std::uint8_t* table = nullptr;
  Proc<SetCharsChFn>("SetCharsCh")(&table);
  const volatile std::uint8_t* bytes = table;
  EXPECT_EQ(bytes[kFrameCharCount - 1], 'Y');
  EXPECT_DEATH((void)bytes[kFrameCharCount], "");
}

TEST_F(HostFixture, ANullArgumentAbortsAsTheHostWouldCrash) {
  Load();
  EXPECT_DEATH(Proc<SetDllPluginNfoFn>("SetDllPluginNfo")(nullptr), "no info block");
  EXPECT_DEATH(Proc<SetCharsChFn>("SetCharsCh")(nullptr), "no place for the table");
  EXPECT_DEATH(Proc<WritePluginCaptionFn>("WritePluginCaption")(nullptr, nullptr), "no caption");
  EXPECT_TRUE(host.Calls.empty());
}

TEST_F(HostFixture, CallingAFunctionOfAFreedLibraryAborts) {
  Load();
  auto setChars = Proc<SetCharsChFn>("SetCharsCh");
  sys.FreeModule(module);
  const std::uint8_t* table = nullptr;
  EXPECT_DEATH(setChars(&table), "not loaded");
}

}  // namespace
}  // namespace vornalis::fake
