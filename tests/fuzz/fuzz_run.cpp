// A whole run of the plug-in from arbitrary bytes, on the in-memory platform,
// with a host library of our own that hands out the frame characters from the
// input and notes the result file's bytes each time it is asked for a caption.
//
// The input, read front to back (bytes past the end read as 0):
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
// A text is a length byte and up to that many bytes; missing ones are the fill.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/disk_history.h"
#include "plugin/records.h"
#include "plugin/run_driver.h"
#include "plugin/run_state.h"
#include "plugin/version_record.h"
#include "report/cells.h"
#include "report/disk_information.h"
#include "report/frame.h"
#include "report/size_statistics.h"
#include "tests/fake/call_roles.h"
#include "tests/fake/fake_platform.h"
#include "tests/fuzz/reference.h"

namespace {

using namespace vornalis;
using fake::CallKind;
using fake::CallRecord;
using fake::FakeDrive;
using fake::FakePlatform;
using fuzz::ForEachPiece;
using fuzz::ReferenceEntry;
using fuzz::ReferenceNumber;
using fuzz::UpToZero;

constexpr const char* kHostPath = "C:\\host\\hostlib.dll";
constexpr const char* kResultPath = "C:\\out\\result.txt";
constexpr std::size_t kMaxDrives = 48;
constexpr std::size_t kLineLength = 79;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSizeCaption = "Disk size statistics";
constexpr std::string_view kInfoCaption = "Disk information";
constexpr std::string_view kLegendHeading = "  \x04  Legend:";

[[noreturn]] __attribute__((format(printf, 1, 2))) void Fail(const char* format, ...) {
  std::fprintf(stderr, "fuzz_run: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::uint16_t U16() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | Byte() << 8);
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | std::uint32_t{U16()} << 16;
  }
  std::string_view Take(std::size_t k) {
    if (k > n_) k = n_;
    const std::string_view out(reinterpret_cast<const char*>(p_), k);
    p_ += k;
    n_ -= k;
    return out;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// A text of `size` characters: the given bytes, then the fill.
struct PaddedText {
  std::string_view bytes;
  std::size_t size = 0;
  char fill = 0;
  std::string str() const {
    std::string s(bytes);
    s.resize(size, fill);
    return s;
  }
};

struct DriveSetup {
  std::string_view root;
  bool own = false;  // a drive of its own in the fake
  FakeDrive shape;   // strings left empty; label and file system below
  PaddedText label, fileSystem;
};

enum class FileKind { Absent, Bytes, Directory };

struct FileSetup {
  FileKind kind = FileKind::Absent;
  std::string_view bytes;
  bool readOnly = false;
  bool held = false;
  std::uint32_t holdAccess = 0, holdShare = 0;
};

struct Scenario {
  std::uint8_t fill = 0;
  bool missingNfo = false, missingChars = false, missingCaption = false, nullTable = false;
  std::uint8_t frame[kFrameCharCount] = {};
  ResultFileRecord result{};
  PluginParamBlock params{};
  std::size_t driveCount = 0;
  DriveSetup drives[kMaxDrives];
  char letterRoots[kMaxDrives][3] = {};
  FileSetup resultFile, history;
  char historyBytes[(kMaxDrives + 2) * 9] = {};
  bool faultArmed = false, faultPersistent = false;
  std::uint16_t faultSelect = 0;

  std::string resultPath;  // as the plug-in names it: up to the first zero byte
};

void CarveText(Input& in, Text255& t, std::uint8_t fill) {
  const std::uint8_t length = in.Byte();
  const std::string_view bytes = in.Take(length);
  t.length = length;
  std::memset(t.text, fill, sizeof t.text);
  if (!bytes.empty()) std::memcpy(t.text, bytes.data(), bytes.size());
}

void SetText(Text255& t, std::string_view s, std::uint8_t fill) {
  std::memset(t.text, fill, sizeof t.text);
  t.assign(s);
}

void ParseHold(Input& in, FileSetup& f) {
  if (!f.held) return;
  const std::uint8_t b = in.Byte();
  static constexpr std::uint32_t kAccess[] = {0, kGenericRead, kGenericWrite,
                                              kGenericRead | kGenericWrite};
  f.holdAccess = kAccess[b & 3];
  f.holdShare = (b >> 2) & 3;
}

void Parse(Input& in, Scenario& sc) {
  const std::uint8_t control = in.Byte();
  const std::uint8_t resultByte = in.Byte();
  const std::uint8_t historyByte = in.Byte();
  sc.fill = in.Byte();
  const std::uint8_t host = in.Byte();
  if ((host & 0xF0) == 0xF0) {
    sc.missingNfo = host & 1;
    sc.missingChars = host & 2;
    sc.missingCaption = host & 4;
    sc.nullTable = host & 8;
  }
  for (std::uint8_t& c : sc.frame) c = in.Byte();

  std::memset(&sc.params, sc.fill, sizeof sc.params);
  std::memset(&sc.result, sc.fill, sizeof sc.result);
  if ((control & 7) == 0) {
    CarveText(in, sc.params.HostLibraryPath, sc.fill);
  } else {
    SetText(sc.params.HostLibraryPath, kHostPath, sc.fill);
  }
  if (((control >> 3) & 7) == 0) {
    CarveText(in, sc.result.ResultFilePath, sc.fill);
  } else {
    SetText(sc.result.ResultFilePath, kResultPath, sc.fill);
  }
  sc.resultPath = std::string(UpToZero(sc.result.ResultFilePath.view()));

  const std::uint8_t mode = in.Byte();
  if (mode < 0xF0) {
    const char digit = static_cast<char>('0' + mode % 4);
    SetText(sc.params.ReportModeText, {&digit, 1}, sc.fill);
  } else {
    CarveText(in, sc.params.ReportModeText, sc.fill);
  }
  const std::uint8_t legend = in.Byte();
  if (legend < 0xF0) {
    const char digit = static_cast<char>('0' + legend % 2);
    SetText(sc.params.LegendFlagText, {&digit, 1}, sc.fill);
  } else {
    CarveText(in, sc.params.LegendFlagText, sc.fill);
  }
  CarveText(in, sc.params.EchoText1, sc.fill);
  CarveText(in, sc.params.EchoText2, sc.fill);

  sc.driveCount = in.Byte() % (kMaxDrives + 1);
  for (std::size_t i = 0; i < sc.driveCount; ++i) {
    DriveSetup& d = sc.drives[i];
    const std::uint8_t kind = in.Byte();
    const std::uint8_t rootByte = in.Byte();
    switch (kind & 3) {
      case 2: d.root = in.Take(rootByte % 16); break;
      case 3:
        if (i != 0) {
          d.root = sc.drives[rootByte % i].root;
          continue;  // a repeated entry: no drive of its own
        }
        [[fallthrough]];
      default:
        sc.letterRoots[i][0] = static_cast<char>('A' + rootByte % 26);
        sc.letterRoots[i][1] = ':';
        sc.letterRoots[i][2] = '\\';
        d.root = {sc.letterRoots[i], 3};
    }
    d.own = ((kind >> 2) & 7) != 7;
    static constexpr std::uint32_t kTypes[] = {3, 3, 3, 3, 3, 3, 5, 2};
    d.shape.Type = kTypes[kind >> 5];
    const std::uint8_t flags = in.Byte();
    d.shape.VolumeOk = (flags & 3) != 0;
    d.shape.FreeOk = ((flags >> 2) & 3) != 0;
    d.shape.UnterminatedLabel = ((flags >> 4) & 3) == 3;
    // Lengths around the 250-byte receive buffers come from the high bits.
    d.label.size = in.Byte() + ((flags & 0x40) ? 200u : 0u);
    d.label.bytes = in.Take(d.label.size);
    d.label.fill = static_cast<char>('a' + d.label.size % 26);
    const std::uint8_t fsLength = in.Byte();
    d.fileSystem.size = (flags & 0x80) ? fsLength : fsLength % 24;
    d.fileSystem.bytes = in.Take(d.fileSystem.size);
    d.fileSystem.fill = 'F';
    d.shape.Serial = in.U32();
    d.shape.SectorsPerCluster = in.U32();
    d.shape.BytesPerSector = in.U32();
    d.shape.FreeClusters = in.U32();
    d.shape.TotalClusters = in.U32();
  }

  if ((control >> 6) & 1) {
    CarveText(in, sc.params.DriveListText, sc.fill);
  } else {
    Text255& list = sc.params.DriveListText;
    SetText(list, "", sc.fill);
    for (std::size_t i = 0; i < sc.driveCount; ++i) {
      if (i != 0) list.append(',');
      list.append(sc.drives[i].root);
    }
  }

  FileSetup& r = sc.resultFile;
  r.kind = (resultByte & 7) == 0   ? FileKind::Absent
           : (resultByte & 7) == 7 ? FileKind::Directory
                                   : FileKind::Bytes;
  r.readOnly = ((resultByte >> 3) & 3) == 3;
  r.held = (resultByte >> 5) & 1;
  if (r.kind == FileKind::Bytes) r.bytes = in.Take(in.U16() % 1024);
  ParseHold(in, r);

  FileSetup& h = sc.history;
  const int historyKind = historyByte & 7;
  h.kind = historyKind == 0   ? FileKind::Absent
           : historyKind == 7 ? FileKind::Directory
                              : FileKind::Bytes;
  h.readOnly = ((historyByte >> 3) & 3) == 3;
  h.held = (historyByte >> 5) & 1;
  if (historyKind >= 1 && historyKind <= 4) {
    // One record per listed drive, its letter right, its sizes from the input;
    // a few bytes short at the end, sometimes.
    const std::size_t records = in.Byte() % (sc.driveCount + 2);
    std::size_t n = 0;
    for (std::size_t i = 0; i < records; ++i) {
      const std::string_view root = sc.driveCount != 0 ? sc.drives[i % sc.driveCount].root : "";
      std::uint8_t bytes[9];
      EncodeDiskHistoryRecord({in.U32(), in.U32(), root.empty() ? '\0' : root[0]}, bytes);
      std::memcpy(sc.historyBytes + n, bytes, 9);
      n += 9;
    }
    const std::size_t shortBy = in.Byte() % 9;
    h.bytes = {sc.historyBytes, n > shortBy ? n - shortBy : 0};
  } else if (h.kind == FileKind::Bytes) {
    h.bytes = in.Take(in.U16() % 512);
  }
  ParseHold(in, h);

  sc.faultArmed = control >> 7;
  sc.faultSelect = in.U16();
  sc.faultPersistent = in.Byte() & 1;
}

// ---------------------------------------------------------------- the host

std::uint8_t g_frame[kFrameCharCount];  // exactly 25: a read past them is caught

struct HostWorld {
  FakePlatform* sys = nullptr;
  const Scenario* scenario = nullptr;
  bool nfoCalled = false;
  PluginInfoBlock info{};
  int captions = 0;
  std::string_view captionText[2];
  std::string before[2];  // the result file when each caption was asked for
};
HostWorld g_world;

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

// ---------------------------------------------------------------- set-up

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

struct Probes {
  bool captionOpen, appendOpen, historyOpen, historyCreate;
};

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
  PlaceFile(sys, kDiskHistoryFileName, sc.history);

  Probes p;
  p.captionOpen = CouldOpen(sys, sc.resultPath, kGenericWrite, kFileShareRead | kFileShareWrite);
  p.appendOpen = CouldOpen(sys, sc.resultPath, kGenericRead | kGenericWrite, kFileShareRead);
  p.historyOpen = CouldOpen(sys, kDiskHistoryFileName, kGenericRead | kGenericWrite,
                            kFileShareRead | kFileShareWrite);
  p.historyCreate = sc.history.kind == FileKind::Absent || p.historyOpen;
  return p;
}

// ---------------------------------------------------------------- the fault

enum class Effect {
  None,
  ConsoleDropped,
  Binding,        // LoadModule or FindProc of `detail`
  Survey,         // the entry `index`, at the query of `kind`
  ModuleKept,     // FreeModule
  HistoryRead,    // the history open of the size section
  HistoryRecord,  // the read of record `index`
  HistoryCreate,
  HistoryWrite,
  HistoryClose,
  ResultFile,  // any call on the result file: looser checks
  Unknown,
};

struct Fault {
  bool armed = false;
  bool persistent = false;
  std::uint64_t index = 0;  // 0-based position in the call log
  CallRecord call{};
  Effect effect = Effect::None;
  std::size_t entry = 0;
  bool captionSeek = false;  // the end seek between the caption's open and its write
};

Fault Classify(const Scenario& sc, const std::vector<CallRecord>& clean, std::uint64_t index,
               bool persistent) {
  Fault f;
  f.armed = true;
  f.persistent = persistent;
  f.index = index;
  f.call = clean[index];
  const fake::CallStep step = fake::SortCalls(clean, sc.resultPath, kDiskHistoryFileName)[index];
  f.captionSeek = step.Role == fake::CallRole::CaptionSeek;
  switch (step.Role) {
    case fake::CallRole::ConsoleLine: f.effect = Effect::ConsoleDropped; break;
    case fake::CallRole::Load:
    case fake::CallRole::FindProc: f.effect = Effect::Binding; break;
    case fake::CallRole::Survey:
      f.effect = Effect::Survey;
      f.entry = static_cast<std::size_t>(step.Index);
      break;
    case fake::CallRole::Free: f.effect = Effect::ModuleKept; break;
    case fake::CallRole::CaptionOpen:
    case fake::CallRole::CaptionSeek:
    case fake::CallRole::CaptionWrite:
    case fake::CallRole::CaptionClose:
    case fake::CallRole::AppendOpen:
    case fake::CallRole::Positioning:
    case fake::CallRole::TextWrite:
    case fake::CallRole::TextClose: f.effect = Effect::ResultFile; break;
    case fake::CallRole::HistoryOpen: f.effect = Effect::HistoryRead; break;
    case fake::CallRole::HistoryRead:
      f.effect = Effect::HistoryRecord;
      f.entry = static_cast<std::size_t>(step.Index);
      break;
    case fake::CallRole::HistoryCreate: f.effect = Effect::HistoryCreate; break;
    case fake::CallRole::HistoryWrite: f.effect = Effect::HistoryWrite; break;
    case fake::CallRole::HistoryClose:
    case fake::CallRole::HistoryWrittenClose: f.effect = Effect::HistoryClose; break;
    case fake::CallRole::Unknown: f.effect = Effect::Unknown; break;
  }
  if (persistent) f.effect = Effect::Unknown;
  return f;
}

// ---------------------------------------------------------------- the model

struct Lines {
  std::string text;
  void Add(std::string_view message, std::string_view tail = {}) {
    Text255 line;
    line.assign("VORNALIS : ");
    line.append(message);
    line.append(tail);
    text.append(line.view()).append(kCrLf);
  }
};

struct ModelDrive {
  std::string_view entry;  // the list entry, as the run keeps it
  const DriveSetup* setup;
};

struct Model {
  bool bound = false;
  bool nfoCalled = false;
  Lines console;
  ModelDrive drives[kDriveTableCapacity];
  std::uint32_t driveCount = 0;
  bool sizeSection = false, infoSection = false;
  bool legend = false;
  ReferenceEntry entries[kDriveListCapacity] = {};
  std::uint32_t entryCount = 0;
};

const DriveSetup* FindDrive(const Scenario& sc, std::string_view root) {
  for (std::size_t i = sc.driveCount; i-- != 0;) {
    if (sc.drives[i].own && sc.drives[i].root == root) return &sc.drives[i];
  }
  return nullptr;
}

bool FailsHere(const Fault& f, Effect effect) { return f.armed && f.effect == effect; }

// What the run should do, from the scenario and the fault alone, up to the
// sections.
void Predict(const Scenario& sc, const Fault& fault, Model& m) {
  m.console.Add("Starting");
  m.console.Add(kProductLine);
  m.console.Add(kNotice);

  const std::string_view failedName =
      FailsHere(fault, Effect::Binding) ? std::string_view(fault.call.Detail) : std::string_view{};
  const bool loads =
      UpToZero(sc.params.HostLibraryPath.view()) == kHostPath &&
      !(FailsHere(fault, Effect::Binding) && fault.call.Kind == CallKind::LoadModule);
  if (!loads) {
    m.console.Add("Error: can`t load host library, run aborted: ",
                  sc.params.HostLibraryPath.view());
    return;
  }
  if (sc.missingNfo || failedName == "SetDllPluginNfo") {
    m.console.Add("Error: host library lacks SetDllPluginNfo, run aborted");
    return;
  }
  m.nfoCalled = true;
  if (sc.missingChars || failedName == "SetCharsCh") {
    m.console.Add("Error: host library lacks SetCharsCh, run aborted");
    return;
  }
  if (sc.nullTable) {
    m.console.Add("Error: host library gave no frame characters, run aborted");
    return;
  }
  if (sc.missingCaption || failedName == "WritePluginCaption") {
    m.console.Add("Error: host library lacks WritePluginCaption, run aborted");
    return;
  }
  m.bound = true;

  const std::size_t pieces =
      ForEachPiece(sc.params.DriveListText.view(), [&](std::string_view piece, bool last) {
        if (m.entryCount < kDriveListCapacity)
          m.entries[m.entryCount++] = ReferenceEntry(piece, last);
      });
  if (pieces > kDriveListCapacity) {
    m.console.Add("Drive list holds more than 40 entries, the rest is ignored");
  }
  const std::int32_t mode = ReferenceNumber(sc.params.ReportModeText.view());
  m.legend = ReferenceNumber(sc.params.LegendFlagText.view()) > 0;
  m.sizeSection = mode == 1 || mode == 2;
  m.infoSection = mode == 2 || mode == 3;

  bool tableFull = false;
  for (std::uint32_t i = 0; i < m.entryCount; ++i) {
    const std::string_view entry = m.entries[i].view();
    const DriveSetup* d = FindDrive(sc, UpToZero(entry));
    const bool failed = FailsHere(fault, Effect::Survey) && fault.entry == i;
    const CallKind failedAt = fault.call.Kind;
    const std::uint32_t type = failed && failedAt == CallKind::DriveType ? 0
                               : d == nullptr                            ? 1
                                                                         : d->shape.Type;
    if (type != kDriveFixed) continue;
    const bool volumeOk =
        d->shape.VolumeOk && (d->shape.UnterminatedLabel || d->label.size + 1 <= 250) &&
        d->fileSystem.size + 1 <= 250 && !(failed && failedAt == CallKind::VolumeInformation);
    if (!volumeOk) {
      m.console.Add("Error: WinApi GetVolumeInformation filed when has call for ", entry);
      continue;
    }
    if (!d->shape.FreeOk || (failed && failedAt == CallKind::DiskFreeSpace)) {
      m.console.Add("Error: WinApi GetDiskFreeSpace filed when has call for ", entry);
      continue;
    }
    // A drive beyond a full table is dropped; the later entries are still
    // surveyed, and the line about the dropped ones comes after the survey.
    if (m.driveCount == kDriveTableCapacity) {
      tableFull = true;
      continue;
    }
    m.drives[m.driveCount++] = {entry, d};
  }
  if (tableFull) m.console.Add("More than 32 fixed drives, the rest is ignored");
  if (m.driveCount == 0) {
    m.console.Add("All options failed. Can`t retreive information from params. Read documentation");
    m.console.Add("Plug`in aborted");
    m.bound = false;  // nothing more happens
  }
}

std::uint32_t FreeBytes(const DriveSetup& d) {
  return d.shape.FreeClusters * d.shape.SectorsPerCluster * d.shape.BytesPerSector;
}
std::uint32_t TotalBytes(const DriveSetup& d) {
  return d.shape.TotalClusters * d.shape.SectorsPerCluster * d.shape.BytesPerSector;
}

std::string HistoryOf(const Model& m) {
  std::string out;
  for (std::uint32_t i = 0; i < m.driveCount; ++i) {
    const ModelDrive& d = m.drives[i];
    std::uint8_t bytes[9];
    EncodeDiskHistoryRecord(
        {FreeBytes(*d.setup), TotalBytes(*d.setup), d.entry.empty() ? '\0' : d.entry[0]}, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 9);
  }
  return out;
}

// ---------------------------------------------------------------- section texts

// The previous-run record a size-statistics row should show, if any.
struct RowHistory {
  bool known = false;  // false: the row is not looked at beyond its frame
  bool matched = false;
  std::uint32_t previousFree = 0, previousTotal = 0;
};

struct SectionShape {
  bool size;  // else disk information
  std::uint32_t rows;
  bool legend;
  const FrameCharSet* frame;
  const RowHistory* history;  // per row, size section; may be null
  const Model* model;         // for the root cells; may be null
};

std::string TopLine(const FrameCharSet& f, std::span<const TableColumn> columns) {
  std::string line(1, f[TopLeft]);
  for (const TableColumn& c : columns) line.append(c.Width(), f[TopFill]).push_back(f[TopJoin]);
  line.back() = f[TopRight];
  return line;
}

std::string TitleLine(const FrameCharSet& f, std::span<const TableColumn> columns) {
  std::string line(1, f[TextLeft]);
  for (const TableColumn& c : columns) line.append(c.Title).push_back(f[TextDivider]);
  line.back() = f[TextRight];
  return line;
}

// A number's decimal digits in a cell of `width`, kept to its first `width`
// characters when longer, as the reports fit every cell.
std::string NumberCell(std::uint32_t v, std::size_t width) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", v);
  const std::string_view text(digits, static_cast<std::size_t>(n));
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

bool CellIs(std::string_view line, std::size_t at, std::string_view want) {
  return line.substr(at, want.size()) == want;
}

// The name of the first cell of a size-statistics row that does not show the
// drive's figures, or nullptr.
const char* WrongSizeCell(std::string_view line, const ModelDrive& d, const RowHistory& h) {
  const std::uint32_t free = FreeBytes(*d.setup), total = TotalBytes(*d.setup);
  const std::uint32_t used = (d.setup->shape.TotalClusters - d.setup->shape.FreeClusters) *
                             d.setup->shape.SectorsPerCluster * d.setup->shape.BytesPerSector;
  std::string disk = "  " + std::string(d.entry.substr(0, 5));
  disk.resize(7, ' ');
  if (!CellIs(line, 1, disk)) return "disk cell";
  if (!CellIs(line, 21, FitRight(FormatSizeText(free).view(), 11).view())) return "free cell";
  if (!CellIs(line, 45, FitRight(FormatSizeText(used).view(), 11).view())) return "used cell";
  if (!CellIs(line, 57, FitRight(FormatSizeText(total).view(), 12).view())) return "total cell";
  if (!h.known) return nullptr;
  const CellText na = FitRight("n/a", 11);
  if (!h.matched) {
    if (!CellIs(line, 9, na.view())) return "last free cell is not n/a";
    if (!CellIs(line, 33, na.view())) return "last used cell is not n/a";
    if (!CellIs(line, 70, FitRight("n/a", 8).view())) return "percent cell is not n/a";
    return nullptr;
  }
  if (!CellIs(line, 9, FitRight(FormatSizeText(h.previousFree).view(), 11).view())) {
    return "last free cell is not the previous run's";
  }
  if (!CellIs(line, 33,
              FitRight(FormatSizeText(h.previousTotal - h.previousFree).view(), 11).view())) {
    return "last used cell is not the previous run's";
  }
  if (!CellIs(line, 70, FitRight(FormatFreeChange(h.previousFree, free).view(), 8).view())) {
    return "percent cell";
  }
  return nullptr;
}

// The same for a disk-information row.
const char* WrongInfoCell(std::string_view line, const ModelDrive& d) {
  const FakeDrive& shape = d.setup->shape;
  // The label as the run receives it: up to its zero byte; a system that
  // leaves none fills the whole 250-byte buffer.
  std::string label = d.setup->label.str();
  if (shape.UnterminatedLabel) {
    const std::string fill = label.empty() ? std::string("?") : label;
    label.clear();
    for (std::size_t i = 0; i < 250; ++i) label.push_back(fill[i % fill.size()]);
  }
  label = std::string(UpToZero(label));
  if (label.size() > 250) label.resize(250);
  const std::string fileSystem(UpToZero(d.setup->fileSystem.str()).substr(0, 15));
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08X", shape.Serial);
  if (!CellIs(line, 1, FitRight(d.entry, 3).view())) return "drive cell";
  if (!CellIs(line, 5, CenterLabel(label, 26).view())) return "label cell";
  if (!CellIs(line, 32, FitRight(fileSystem, 6).view())) return "file system cell";
  if (!CellIs(line, 39, std::string_view(serial, 6))) return "serial number cell";
  if (!CellIs(line, 46, NumberCell(shape.BytesPerSector, 6))) return "bytes per sector cell";
  if (!CellIs(line, 53, NumberCell(shape.SectorsPerCluster, 5))) return "sectors per cluster cell";
  if (!CellIs(line, 59, NumberCell(shape.FreeClusters, 9))) return "free clusters cell";
  if (!CellIs(line, 69, NumberCell(shape.TotalClusters, 9))) return "total clusters cell";
  return nullptr;
}

// Length of a well-formed section text at `at` of `file` that runs to the end
// of the file, or 0 (a section text is never empty); `why` tells what is wrong.
std::size_t ParseSection(std::string_view file, std::size_t at, const SectionShape& s,
                         const char** why) {
  const std::span<const TableColumn> columns =
      s.size ? std::span<const TableColumn>(SizeStatisticsColumns)
             : std::span<const TableColumn>(DiskInfoColumns);
  const FrameCharSet& f = *s.frame;
  std::string_view rest = file.substr(at);
  auto expect = [&](std::string_view bytes, const char* what) {
    if (rest.substr(0, bytes.size()) != bytes) {
      *why = what;
      return false;
    }
    rest.remove_prefix(bytes.size());
    return true;
  };
  if (!expect(kCrLf, "no empty line after the caption")) return 0;
  const std::uint32_t lines = 3 + s.rows + 1;
  for (std::uint32_t k = 0; k < lines; ++k) {
    if (rest.size() < kLineLength + 2 || rest.substr(kLineLength, 2) != kCrLf) {
      *why = "a table line is not 79 characters and CR LF";
      return 0;
    }
    const std::string_view line = rest.substr(0, kLineLength);
    const bool row = k >= 3 && k < lines - 1;
    if (k == 0 && line != TopLine(f, columns)) {
      *why = "top line differs";
      return 0;
    }
    if (k == 1 && line != TitleLine(f, columns)) {
      *why = "title line differs";
      return 0;
    }
    // The rule and bottom lines are the top line with characters replaced
    // step by step, which may reach the left corner when the host repeats a
    // character; the right corner is always put last.
    if (k == 2 && line.back() != f[RuleRight]) {
      *why = "rule line corner differs";
      return 0;
    }
    if (k == lines - 1 && line.back() != f[BottomRight]) {
      *why = "bottom line corner differs";
      return 0;
    }
    if (row) {
      std::size_t pos = 0;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        pos += 1 + columns[c].Width();
        const char edge = c + 1 == columns.size() ? f[TextRight] : f[TextDivider];
        if (line[0] != f[TextLeft] || line[pos] != edge) {
          *why = "a row's dividers are out of place";
          return 0;
        }
      }
      const std::uint32_t r = k - 3;
      if (s.model != nullptr && r < s.model->driveCount) {
        const char* wrong = s.size ? WrongSizeCell(line, s.model->drives[r], s.history[r])
                                   : WrongInfoCell(line, s.model->drives[r]);
        if (wrong != nullptr) {
          static char message[200];
          std::snprintf(message, sizeof message, "row %u: %s", r + 1, wrong);
          *why = message;
          return 0;
        }
      }
    }
    rest.remove_prefix(kLineLength + 2);
  }
  if (s.legend) {
    if (!expect(kLegendHeading, "legend heading missing") || !expect(kCrLf, "legend heading")) {
      return 0;
    }
    const std::span<const std::string_view> legend =
        s.size ? std::span<const std::string_view>(SizeStatisticsLegend)
               : std::span<const std::string_view>(DiskInfoLegend);
    for (std::string_view line : legend) {
      if (!expect(line, "legend line differs") || !expect(kCrLf, "legend line differs")) return 0;
    }
  }
  if (!expect(kCrLf, "no empty line at the end")) return 0;
  if (!rest.empty()) {
    *why = "bytes after the section text";
    return 0;
  }
  return file.size() - at;
}

// The file after positioning for append: cut at the first end-of-text mark
// in its last 128 bytes.
std::string CutAtMark(std::string v) {
  const std::size_t from = v.size() > kTextTailSize ? v.size() - kTextTailSize : 0;
  const std::size_t mark = v.find('\x1A', from);
  if (mark != std::string::npos) v.resize(mark);
  return v;
}

bool IsSectionAfter(std::string_view file, std::string_view prefix, const SectionShape& s,
                    const char** why) {
  if (file.substr(0, prefix.size()) != prefix) {
    *why = "text before the section changed";
    return false;
  }
  return ParseSection(file, prefix.size(), s, why) != 0;
}

// ---------------------------------------------------------------- checks

std::string_view ShowBytes(std::string_view s, char* buffer, std::size_t size) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if (n + 4 >= size) break;
    n += static_cast<std::size_t>(
        std::snprintf(buffer + n, size - n, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c));
  }
  return {buffer, n};
}

void CheckConsoleLine(std::string_view line) {
  char shown[1200];
  const std::string_view s = ShowBytes(line, shown, sizeof shown);
  if (line.size() > 257 || line.size() < 13 || line.substr(0, 11) != "VORNALIS : " ||
      line.substr(line.size() - 2) != kCrLf) {
    Fail("console write is not one whole line: '%.*s'", int(s.size()), s.data());
  }
  const std::string_view message = line.substr(11, line.size() - 13);
  static constexpr std::string_view kWhole[] = {
      "Starting",
      kProductLine,
      kNotice,
      "Error: host library lacks SetDllPluginNfo, run aborted",
      "Error: host library lacks SetCharsCh, run aborted",
      "Error: host library lacks WritePluginCaption, run aborted",
      "Error: host library gave no frame characters, run aborted",
      "Drive list holds more than 40 entries, the rest is ignored",
      "More than 32 fixed drives, the rest is ignored",
      "All options failed. Can`t retreive information from params. Read documentation",
      "Plug`in aborted",
      "Error open result file. Aborted",
      "Error : can`t create disk data file",
      "Done",
  };
  static constexpr std::string_view kLeading[] = {
      "Error: can`t load host library, run aborted: ",
      "Error: WinApi GetVolumeInformation filed when has call for ",
      "Error: WinApi GetDiskFreeSpace filed when has call for ",
  };
  for (std::string_view w : kWhole) {
    if (message == w) return;
  }
  for (std::string_view w : kLeading) {
    if (message.substr(0, w.size()) == w) return;
  }
  Fail("unknown console line '%.*s'", int(s.size()), s.data());
}

// Drops every "Error open result file. Aborted" line; returns how many.
std::size_t WithoutOpenErrors(std::string& console) {
  const std::string line = "VORNALIS : Error open result file. Aborted\r\n";
  std::size_t n = 0;
  for (std::size_t at; (at = console.find(line)) != std::string::npos; ++n)
    console.erase(at, line.size());
  return n;
}

void Check(const Scenario& sc, FakePlatform& sys, const RunState& state, const Probes& probes,
           const Fault& fault, std::uint32_t returned) {
  if (returned != kRunResult) Fail("run returned %u", returned);

  const std::vector<CallRecord>& calls = sys.Calls();
  auto failed = [&](std::uint64_t i) {
    return fault.armed && (i == fault.index || (fault.persistent && i > fault.index));
  };
  auto failedFrom = [&](CallKind kind) {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < calls.size(); ++i)
      n += failed(i) && calls[i].Kind == kind ? 1 : 0;
    return n;
  };

  // Console: one whole, known line per write; the text is what got through.
  std::string written, shown;
  for (std::uint64_t i = 0; i < calls.size(); ++i) {
    if (calls[i].Kind != CallKind::Console) continue;
    CheckConsoleLine(calls[i].Detail);
    written += calls[i].Detail;
    if (!failed(i)) shown += calls[i].Detail;
  }
  if (sys.ConsoleText() != shown) Fail("console text is not the lines written");

  // Nothing left open or loaded, but what a failed close or free leaves.
  const std::uint64_t failedCloses = failedFrom(CallKind::Close);
  const std::uint64_t failedFrees = failedFrom(CallKind::FreeModule);
  if (fault.persistent ? sys.OpenHandleCount() > failedCloses
                       : sys.OpenHandleCount() != failedCloses) {
    Fail("%u handles open after the run, %llu closes failed", sys.OpenHandleCount(),
         static_cast<unsigned long long>(failedCloses));
  }
  const int loaded = sys.LoadedModuleCount();
  if (fault.persistent ? loaded > static_cast<int>(failedFrees)
                       : loaded != static_cast<int>(failedFrees)) {
    Fail("%d modules loaded after the run, %llu frees failed", loaded,
         static_cast<unsigned long long>(failedFrees));
  }
  // (The drive table is filled only by a run that gets to the survey.)
  if (g_world.captions != 0 && state.Drives.Count > kDriveTableCapacity) {
    Fail("drive table over its capacity");
  }

  const bool collision = sc.resultPath == kDiskHistoryFileName;
  const bool exact =
      !fault.armed || (fault.effect != Effect::Unknown && fault.effect != Effect::ResultFile);
  Model m;
  Predict(sc, fault, m);
  // The lines of the sections and of the history file, and the last line.
  Lines console = m.console;
  const bool createOk = probes.historyCreate && !FailsHere(fault, Effect::HistoryCreate);
  if (m.bound) {
    for (bool on : {m.sizeSection, m.infoSection}) {
      if (on && !probes.captionOpen) console.Add("Error open result file. Aborted");
    }
    if (!createOk) console.Add("Error : can`t create disk data file");
    console.Add("Done");
  }

  // History: the records of the surveyed drives, or what was there before.
  const std::string history = sys.FileBytes(kDiskHistoryFileName);
  const std::string historyBefore(sc.history.bytes);
  if (!collision) {
    const bool created = sys.HasFile(kDiskHistoryFileName);
    if (created && history.size() > kDriveTableCapacity * kDiskHistoryRecordSize &&
        !(sc.history.kind == FileKind::Bytes && history == historyBefore)) {
      Fail("history of %zu bytes", history.size());
    }
  }

  // Result file, section by section, from what the host saw before each caption.
  const std::string resultAfter = sys.FileBytes(sc.resultPath);
  const std::string resultBefore(sc.resultFile.bytes);
  if (!collision && sc.resultFile.kind == FileKind::Bytes) {
    if (!sys.HasFile(sc.resultPath)) Fail("result file gone");
    if (g_world.captions == 0 && resultAfter != resultBefore)
      Fail("result file changed without a caption");
    if (g_world.captions != 0 && g_world.before[0] != resultBefore) {
      Fail("result file changed before the first caption");
    }
  }
  if (!collision && sc.resultFile.kind == FileKind::Absent && sys.HasFile(sc.resultPath)) {
    Fail("result file created");
  }

  FrameCharSet frame;
  std::memcpy(frame.Chars, sc.frame, sizeof frame.Chars);
  RowHistory rows[kDriveTableCapacity];

  if (!exact || collision) {
    // Looser: each section leaves the file as it was, with the caption, or
    // with the caption (or not) and a whole section text after the cut.
    if (collision) return;
    for (int k = 0; k < g_world.captions; ++k) {
      const std::string& s = g_world.before[k];
      const std::string& after = k + 1 < g_world.captions ? g_world.before[k + 1] : resultAfter;
      const std::string c = s + std::string(g_world.captionText[k]) + std::string(kCrLf);
      const SectionShape shape{g_world.captionText[k] == kSizeCaption,
                               state.Drives.Count,
                               m.legend,
                               &frame,
                               nullptr,
                               nullptr};
      const char* why = "";
      if (after == s || after == c || after == CutAtMark(c) ||
          IsSectionAfter(after, CutAtMark(c), shape, &why) ||
          IsSectionAfter(after, CutAtMark(s), shape, &why)) {
        continue;
      }
      char a[600], b[600];
      const std::string_view sa = ShowBytes(after.substr(0, 140), a, sizeof a);
      const std::string_view sb = ShowBytes(s.substr(0, 140), b, sizeof b);
      Fail(
          "section %d (fault at call %llu, %s %s) left the result file as '%.*s'... from '%.*s'...",
          k + 1, static_cast<unsigned long long>(fault.index + 1),
          fake::CallKindName(fault.call.Kind), fault.call.Detail.c_str(), int(sa.size()), sa.data(),
          int(sb.size()), sb.data());
    }
    if (fault.armed && !fault.persistent && fault.effect == Effect::ResultFile) {
      // The console as without the fault, but for one more "Error open result
      // file" line where a failed open or end seek for the caption, or a
      // handle a failed close left open, keeps a caption out.
      std::string want = console.text;
      std::string got = written;
      const std::size_t extra = WithoutOpenErrors(got) - WithoutOpenErrors(want);
      const bool mayAdd = fault.call.Kind == CallKind::OpenFile ||
                          fault.call.Kind == CallKind::Close || fault.captionSeek;
      if (got != want || extra > (mayAdd ? 1u : 0u)) Fail("console differs beyond the failed open");
    }
    return;
  }

  // Exact: the console line by line, the sections byte by byte but for the
  // table cells, the history record by record.
  if (g_world.nfoCalled != m.nfoCalled)
    Fail("SetDllPluginNfo %s", m.nfoCalled ? "not called" : "called");
  if (m.nfoCalled) {
    PluginInfoBlock want{};
    want.EchoText1.length = sc.params.EchoText1.length;
    std::memcpy(want.EchoText1.text, sc.params.EchoText1.text, sc.params.EchoText1.length);
    want.EchoText2.length = sc.params.EchoText2.length;
    std::memcpy(want.EchoText2.text, sc.params.EchoText2.text, sc.params.EchoText2.length);
    if (std::memcmp(&want, &g_world.info, sizeof want) != 0) Fail("info block differs");
  }

  if (m.bound) {
    if (state.Drives.Count != m.driveCount) {
      Fail("%u drives surveyed, %u expected", state.Drives.Count, m.driveCount);
    }
    for (std::uint32_t i = 0; i < m.driveCount; ++i) {
      if (state.Drives.Entries[i].RootPathName.view() != m.drives[i].entry)
        Fail("drive %u differs", i);
    }

    // What the size section reads of the history, drive by drive.
    const bool historyOpen = probes.historyOpen && !FailsHere(fault, Effect::HistoryRead);
    for (std::uint32_t i = 0; i < m.driveCount; ++i) {
      RowHistory& h = rows[i];
      h.known = true;
      const std::size_t at = std::size_t{i} * 9;
      if (!historyOpen || (FailsHere(fault, Effect::HistoryRecord) && fault.entry == i) ||
          at + 9 > historyBefore.size()) {
        continue;
      }
      const DiskHistoryRecord r =
          DecodeDiskHistoryRecord(reinterpret_cast<const std::uint8_t*>(historyBefore.data() + at));
      const std::string_view entry = m.drives[i].entry;
      h.matched = r.DriveLetter == (entry.empty() ? '\0' : entry[0]);
      h.previousFree = r.FreeBytes;
      h.previousTotal = r.TotalBytes;
    }

    std::string cur = sc.resultFile.kind == FileKind::Bytes ? resultBefore : std::string();
    int k = 0;
    for (int section = 0; section < 2; ++section) {
      const bool size = section == 0;
      if (!(size ? m.sizeSection : m.infoSection)) continue;
      if (!probes.captionOpen) continue;
      const std::string_view caption = size ? kSizeCaption : kInfoCaption;
      if (k >= g_world.captions || g_world.captionText[k] != caption) {
        Fail("caption '%.*s' not asked for", int(caption.size()), caption.data());
      }
      const std::string& s = g_world.before[k];
      if (s != cur) Fail("result file changed between the sections");
      const std::string& after = k + 1 < g_world.captions ? g_world.before[k + 1] : resultAfter;
      const std::string c = s + std::string(caption) + std::string(kCrLf);
      if (probes.appendOpen) {
        const SectionShape shape{size, m.driveCount, m.legend, &frame, rows, &m};
        const char* why = "";
        if (!IsSectionAfter(after, CutAtMark(c), shape, &why)) {
          Fail("section '%.*s': %s (fault %s)", int(caption.size()), caption.data(), why,
               fault.armed ? fake::CallKindName(fault.call.Kind) : "none");
        }
      } else if (after != c) {
        Fail("section '%.*s' skipped but the file is not the caption alone", int(caption.size()),
             caption.data());
      }
      cur = after;
      ++k;
    }
    if (k != g_world.captions) Fail("%d captions asked for, %d expected", g_world.captions, k);

    if (!collision) {
      if (createOk) {
        const std::string want =
            FailsHere(fault, Effect::HistoryWrite) ? std::string() : HistoryOf(m);
        if (history != want) Fail("history differs from the surveyed drives");
      } else if (history != historyBefore) {
        Fail("history changed though it could not be created");
      }
    }
  } else {
    if (g_world.captions != 0) Fail("caption asked for in a run that ended early");
    if (!collision && (history != historyBefore ||
                       sys.HasFile(kDiskHistoryFileName) != (sc.history.kind == FileKind::Bytes))) {
      Fail("history touched in a run that ended early");
    }
  }
  if (written != console.text) {
    char a[1200], b[1200];
    const std::string_view sa = ShowBytes(written, a, sizeof a);
    const std::string_view sb = ShowBytes(console.text, b, sizeof b);
    Fail("console differs:\n got  '%.*s'\n want '%.*s'", int(sa.size()), sa.data(), int(sb.size()),
         sb.data());
  }
}

RunState g_state;

std::uint32_t RunOnce(const Scenario& sc, FakePlatform& sys, Probes* probes) {
  *probes = SetUp(sys, sc);
  std::memset(&g_state, sc.fill, sizeof g_state);
  return RunPlugin(sys, g_state, sc.result, sc.params);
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
    FakePlatform sys;
    Probes probes;
    const std::uint32_t returned = RunOnce(sc, sys, &probes);
    Check(sc, sys, g_state, probes, Fault{}, returned);
    if (sc.faultArmed) clean = sys.Calls();
    cleanCount = sys.CallCount();
  }
  if (!sc.faultArmed || cleanCount == 0) return 0;

  const std::uint64_t n = 1 + sc.faultSelect % cleanCount;
  FakePlatform sys;
  Probes probes;
  sys.FailCallNumber(n, sc.faultPersistent);
  const Fault fault = Classify(sc, clean, n - 1, sc.faultPersistent);
  const std::uint32_t returned = RunOnce(sc, sys, &probes);
  const std::vector<CallRecord>& calls = sys.Calls();
  for (std::uint64_t i = 0; i < n && i < calls.size(); ++i) {
    if (calls[i] != clean[i])
      Fail("call %llu differs from the fault-free run", static_cast<unsigned long long>(i + 1));
  }
  Check(sc, sys, g_state, probes, fault, returned);
  return 0;
}
