#include "tests/fuzz/run/host.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vornalis::fuzz {

using fake::FakeDrive;
using fake::FakePlatform;

HostWorld g_world;

namespace {

// The model's notes on a caption, taken before the host library writes it.
void NoteCaption(std::string_view text) {
  if (g_world.captions == 2) Fail("more than two captions");
  const int k = g_world.captions++;
  g_world.captionText[k] = text == kSizeCaption   ? kSizeCaption
                           : text == kInfoCaption ? kInfoCaption
                                                  : std::string_view{};
  if (g_world.captionText[k].empty()) Fail("unknown caption '%.*s'", int(text.size()), text.data());
  g_world.before[k] = g_world.sys->FileBytes(g_world.scenario->resultPath);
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

bool NfoCalled() {
  const std::vector<std::string>& calls = g_world.library->Calls;
  return std::find(calls.begin(), calls.end(), "SetDllPluginNfo") != calls.end();
}

Probes SetUp(FakePlatform& sys, const Scenario& sc) {
  g_world.sys = &sys;
  g_world.scenario = &sc;
  g_world.captions = 0;
  g_world.library = std::make_unique<fake::FakeHostLibrary>();
  fake::FakeHostLibrary& library = *g_world.library;
  std::memcpy(library.CharTable, sc.frame, sizeof sc.frame);
  library.StoreNullTable = sc.nullTable;
  library.OnCaption = NoteCaption;
  library.Install(sys, kHostPath, !sc.missingNfo, !sc.missingChars, !sc.missingCaption);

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
  p.historyTime = sys.WriteTimeOf(kHistoryName);
  p.wideOpen = sc.wideHistory.kind == FileKind::Bytes &&
               CouldOpen(sys, kWideHistoryName, kGenericRead, kFileShareRead | kFileShareWrite);
  return p;
}

}  // namespace vornalis::fuzz
