#include "tests/fuzz/run/host.h"

#include <cstring>
#include <utility>
#include <vector>

namespace vornalis::fuzz {

using fake::FakeDrive;
using fake::FakePlatform;

HostWorld g_world;

namespace {

std::uint8_t g_frame[kFrameChars];  // exactly 25: a read past them is caught

void RequireLoaded(const char* function) {
  if (!g_world.sys->IsModuleLoaded(kHostPath)) {
    Fail("host function %s called while its library is not loaded", function);
  }
}

std::uint32_t VORNALIS_STDCALL HostSetDllPluginNfo(PluginInfoBlock* info) {
  RequireLoaded("SetDllPluginNfo");
  if (info == nullptr) Fail("SetDllPluginNfo given no info block");
  g_world.nfoCalled = true;
  g_world.info = *info;
  return 0;
}

void VORNALIS_STDCALL HostSetCharsCh(const std::uint8_t** table) {
  RequireLoaded("SetCharsCh");
  if (table == nullptr) Fail("SetCharsCh given no place for the table");
  *table = g_world.scenario->nullTable ? nullptr : g_frame;
}

void VORNALIS_STDCALL HostWritePluginCaption(FileHandle file, const Text255* caption) {
  RequireLoaded("WritePluginCaption");
  if (caption == nullptr) Fail("WritePluginCaption given no caption");
  const std::string_view text = caption->view();
  if (g_world.captions == 2) Fail("more than two captions");
  const int k = g_world.captions++;
  g_world.captionText[k] = text == kSizeCaption   ? kSizeCaption
                           : text == kInfoCaption ? kInfoCaption
                                                  : std::string_view{};
  if (g_world.captionText[k].empty()) Fail("unknown caption '%.*s'", int(text.size()), text.data());
  g_world.before[k] = g_world.sys->FileBytes(g_world.scenario->resultPath);
  char line[257];
  std::memcpy(line, text.data(), text.size());
  std::memcpy(line + text.size(), "\r\n", 2);
  std::uint32_t written = 0;
  g_world.sys->Write(file, line, static_cast<std::uint32_t>(text.size() + 2), &written);
}

template <typename Fn>
ProcAddress AsProc(Fn fn) {
  return reinterpret_cast<ProcAddress>(fn);
}

// Whether another open of an existing file would succeed now, by the fake's
// own share checks.
bool CouldOpen(FakePlatform& sys, const std::string& path, std::uint32_t access,
               std::uint32_t share) {
  const int token = sys.HoldFile(path, access, share);
  if (token < 0) return false;
  sys.ReleaseFile(token);
  return true;
}

void PlaceFile(FakePlatform& sys, const std::string& path, const FileSetup& f) {
  if (f.kind == FileKind::Bytes) sys.SetFile(path, f.bytes);
  if (f.kind == FileKind::Directory) sys.MakeDirectory(path);
  if (f.readOnly) sys.SetReadOnly(path, true);
  if (f.held) sys.HoldFile(path, f.holdAccess, f.holdShare);
}

}  // namespace

Probes SetUp(FakePlatform& sys, const Scenario& sc) {
  g_world.sys = &sys;
  g_world.scenario = &sc;
  g_world.nfoCalled = false;
  g_world.captions = 0;
  std::memcpy(g_frame, sc.frame, sizeof g_frame);

  std::vector<std::pair<std::string, ProcAddress>> procs;
  if (!sc.missingNfo) procs.emplace_back("SetDllPluginNfo", AsProc(&HostSetDllPluginNfo));
  if (!sc.missingChars) procs.emplace_back("SetCharsCh", AsProc(&HostSetCharsCh));
  if (!sc.missingCaption) procs.emplace_back("WritePluginCaption", AsProc(&HostWritePluginCaption));
  sys.AddModule(kHostPath, std::move(procs));

  for (std::size_t i = 0; i < sc.driveCount; ++i) {
    const DriveSetup& d = sc.drives[i];
    if (!d.own) continue;
    FakeDrive drive = d.shape;
    drive.Label = d.label.str();
    drive.FileSystem = d.fileSystem.str();
    sys.AddDrive(std::string(d.root), drive);
  }
  PlaceFile(sys, sc.resultPath, sc.resultFile);
  PlaceFile(sys, kHistoryName, sc.history);
  PlaceFile(sys, kWideHistoryName, sc.wideHistory);
  if (sc.wideSet) sys.SetEnvironment(kWideVariable, sc.wideValue);

  Probes p;
  p.captionOpen = CouldOpen(sys, sc.resultPath, kGenericWrite, kFileShareRead | kFileShareWrite);
  p.appendOpen = CouldOpen(sys, sc.resultPath, kGenericRead | kGenericWrite, kFileShareRead);
  p.historyOpen =
      CouldOpen(sys, kHistoryName, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite);
  p.historyCreate = sc.history.kind == FileKind::Absent || p.historyOpen;
  p.wideOpen = sc.wideHistory.kind == FileKind::Bytes &&
               CouldOpen(sys, kWideHistoryName, kGenericRead, kFileShareRead | kFileShareWrite);
  return p;
}

}  // namespace vornalis::fuzz
