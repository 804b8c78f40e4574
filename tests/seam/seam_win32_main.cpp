// The seam cases over win32.cpp, for running under Wine (or Windows). Each
// case gets a fresh directory under the one named by --seam-dir=PATH, or under
// the temporary directory when none is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Before <windows.h>: it defines FreeModule as a macro, which would rename the
// seam's member wherever platform.h came after it.
#include "base/shared_open.h"
#include "platform/win32.h"
#include "tests/seam/seam_cases.h"

#include <windows.h>
// And the platform's own FreeModule is called below.
#undef FreeModule

namespace vornalis::seam {
namespace {

std::string g_base;  // ends with a backslash

std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// Takes away what a case left behind, read-only files included; the cases
// create files and empty directories only.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryA(path.c_str());
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

// The root of the drive the Windows directory is on, a fixed drive.
std::string SystemDriveRoot() {
  char windows[MAX_PATH + 1];
  const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  if (n < 3 || n > MAX_PATH || windows[1] != ':') {
    ADD_FAILURE() << "no drive letter in the Windows directory";
    return "C:\\";
  }
  return std::string(windows, 2) + "\\";
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class Win32Environment final : public Environment {
 public:
  Win32Environment() {
    static unsigned counter = 0;
    Dir_ = g_base + "vornalis-seam-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
    if (!CreateDirectoryA(Dir_.c_str(), nullptr)) {
      ADD_FAILURE() << "cannot create " << Dir_ << ": error " << GetLastError();
    }
    Dir_ += '\\';
  }
  ~Win32Environment() override { RemoveTree(Dir_); }

  System Underneath() const override {
    static const System system = UnderWine() ? System::Wine : System::Windows;
    return system;
  }
  Platform& Seam() override { return Win32Platform(); }
  std::string Directory() const override { return Dir_; }
  void MakeDirectory(const std::string& path) override {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": " << GetLastError();
  }
  void MakeReadOnly(const std::string& path) override {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY))
        << path << ": " << GetLastError();
  }
  void SetAttributes(const std::string& path, std::uint32_t attributes) override {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path << ": " << GetLastError();
  }
  std::string MissingRoot() const override {
    const DWORD present = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'C'; --letter) {
      if (!(present & (1u << (letter - 'A')))) return std::string(1, letter) + ":\\";
    }
    ADD_FAILURE() << "every drive letter is in use";
    return "B:\\";
  }
  std::string FixedRoot() const override { return SystemDriveRoot(); }
  std::string ExistingModule() const override { return "kernel32.dll"; }
  std::string ExportedName() const override { return "GetTickCount"; }

  // Standard output is pointed at a pipe meanwhile; win32.cpp asks for the
  // standard output handle on every write, so it follows.
  void SetVariable(const std::string& name, const char* value) override {
    SetEnvironmentVariableA(name.c_str(), value);
  }
  void BeginConsoleCapture() override {
    Saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(CreatePipe(&ReadEnd_, &WriteEnd_, nullptr, 1 << 16));
    SetStdHandle(STD_OUTPUT_HANDLE, WriteEnd_);
  }
  std::string EndConsoleCapture() override {
    SetStdHandle(STD_OUTPUT_HANDLE, Saved_);
    CloseHandle(WriteEnd_);
    std::string text;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(ReadEnd_, buffer, sizeof buffer, &got, nullptr) && got != 0) {
      text.append(buffer, got);
    }
    CloseHandle(ReadEnd_);
    return text;
  }

 private:
  std::string Dir_;
  HANDLE Saved_ = nullptr, ReadEnd_ = nullptr, WriteEnd_ = nullptr;
};

template <typename Fn>
Fn Kernel32Function(const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Beside this executable, for the error-mode case.
std::string ProbePath() {
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dir(path, n > MAX_PATH ? 0 : n);
  return dir.substr(0, dir.find_last_of('\\') + 1) + "seam_error_mode_probe.dll";
}

using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD, LPDWORD);
using GetModeFn = DWORD(WINAPI*)();

// The calling thread's mode, where the system has one (Windows 7 on); the
// process's (GetErrorMode from Vista on; before, read by setting it and
// setting it back, past the recorder below). Looked up before any case
// hides a function (Recorders asks for both first).
DWORD ThreadMode() {
  static const auto get = Kernel32Function<GetModeFn>("GetThreadErrorMode");
  return get != nullptr ? get() : 0;
}
UINT(WINAPI* g_unrecordedSetErrorMode)(UINT) = nullptr;
DWORD ProcessMode() {
  static const auto get = Kernel32Function<GetModeFn>("GetErrorMode");
  if (get != nullptr) return get();
  const auto set = g_unrecordedSetErrorMode != nullptr ? g_unrecordedSetErrorMode : &SetErrorMode;
  const UINT mode = set(0);
  set(mode);
  return mode;
}

// Recorders in this program's own import table, where win32.cpp (linked into
// this program) finds the Windows functions: each drive query's notes the
// modes in force while Windows is being asked, then asks it, and
// SetErrorMode's notes every mode written to the process. GetProcAddress can
// also hide SetThreadErrorMode, and GetErrorMode with it, as Windows Vista
// lacks the first and XP both.
struct ModesSeen {
  int calls = 0;
  DWORD thread = 0, process = 0;
};
ModesSeen g_driveType, g_volume, g_freeSpace, g_freeSpaceEx;
bool g_hideThreadMode = false, g_hideGetErrorMode = false;
std::vector<UINT> g_processWrites;

struct RealFunctions {
  UINT(WINAPI* GetDriveTypeA)(LPCSTR);
  BOOL(WINAPI* GetVolumeInformationA)(LPCSTR, LPSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPSTR,
                                      DWORD);
  BOOL(WINAPI* GetDiskFreeSpaceA)(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
  BOOL(WINAPI* GetDiskFreeSpaceExA)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  FARPROC(WINAPI* GetProcAddress)(HMODULE, LPCSTR);
  UINT(WINAPI* SetErrorMode)(UINT);
};
RealFunctions g_real{};

void Note(ModesSeen& seen) {
  ++seen.calls;
  seen.thread = ThreadMode();
  seen.process = ProcessMode();
}

UINT WINAPI RecordGetDriveTypeA(LPCSTR root) {
  Note(g_driveType);
  return g_real.GetDriveTypeA(root);
}
BOOL WINAPI RecordGetVolumeInformationA(LPCSTR root, LPSTR name, DWORD nameSize, LPDWORD serial,
                                        LPDWORD component, LPDWORD flags, LPSTR fileSystem,
                                        DWORD fileSystemSize) {
  Note(g_volume);
  return g_real.GetVolumeInformationA(root, name, nameSize, serial, component, flags, fileSystem,
                                      fileSystemSize);
}
BOOL WINAPI RecordGetDiskFreeSpaceA(LPCSTR root, LPDWORD spc, LPDWORD bps, LPDWORD free,
                                    LPDWORD total) {
  Note(g_freeSpace);
  return g_real.GetDiskFreeSpaceA(root, spc, bps, free, total);
}
BOOL WINAPI RecordGetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER caller,
                                      PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
  Note(g_freeSpaceEx);
  return g_real.GetDiskFreeSpaceExA(directory, caller, total, totalFree);
}
UINT WINAPI RecordSetErrorMode(UINT mode) {
  g_processWrites.push_back(mode);
  return g_real.SetErrorMode(mode);
}
FARPROC WINAPI HidingGetProcAddress(HMODULE module, LPCSTR name) {
  const bool named = reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
  if (named && ((g_hideThreadMode && std::strcmp(name, "SetThreadErrorMode") == 0) ||
                (g_hideGetErrorMode && std::strcmp(name, "GetErrorMode") == 0))) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return g_real.GetProcAddress(module, name);
}

// Points this program's import of KERNEL32's `name` at `replacement` and
// answers the address it held; null when there is no such import.
void* PatchImport(const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       dir.VirtualAddress != 0 && d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protect = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protect)) {
        return nullptr;
      }
      void* old = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<std::uintptr_t>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protect, &protect);
      return old;
    }
  }
  return nullptr;
}

template <typename Fn>
void Patch(Fn& real, const char* name, Fn recorder) {
  real = reinterpret_cast<Fn>(PatchImport(name, reinterpret_cast<void*>(recorder)));
}

// The recorders are in place for the life of one case.
class Recorders {
 public:
  Recorders() {
    ThreadMode();
    ProcessMode();
    g_driveType = g_volume = g_freeSpace = g_freeSpaceEx = {};
    g_hideThreadMode = g_hideGetErrorMode = false;
    g_processWrites.clear();
    Patch(g_real.GetDriveTypeA, "GetDriveTypeA", &RecordGetDriveTypeA);
    Patch(g_real.GetVolumeInformationA, "GetVolumeInformationA", &RecordGetVolumeInformationA);
    Patch(g_real.GetDiskFreeSpaceA, "GetDiskFreeSpaceA", &RecordGetDiskFreeSpaceA);
    Patch(g_real.GetDiskFreeSpaceExA, "GetDiskFreeSpaceExA", &RecordGetDiskFreeSpaceExA);
    Patch(g_real.GetProcAddress, "GetProcAddress", &HidingGetProcAddress);
    Patch(g_real.SetErrorMode, "SetErrorMode", &RecordSetErrorMode);
    g_unrecordedSetErrorMode = g_real.SetErrorMode;
  }
  ~Recorders() {
    PatchImport("GetDriveTypeA", reinterpret_cast<void*>(g_real.GetDriveTypeA));
    PatchImport("GetVolumeInformationA", reinterpret_cast<void*>(g_real.GetVolumeInformationA));
    PatchImport("GetDiskFreeSpaceA", reinterpret_cast<void*>(g_real.GetDiskFreeSpaceA));
    PatchImport("GetDiskFreeSpaceExA", reinterpret_cast<void*>(g_real.GetDiskFreeSpaceExA));
    PatchImport("GetProcAddress", reinterpret_cast<void*>(g_real.GetProcAddress));
    PatchImport("SetErrorMode", reinterpret_cast<void*>(g_real.SetErrorMode));
    g_unrecordedSetErrorMode = nullptr;
    g_hideThreadMode = g_hideGetErrorMode = false;
    LookUpErrorModeFunctionsAgain();
  }
  bool Placed() const {
    return g_real.GetDriveTypeA != nullptr && g_real.GetVolumeInformationA != nullptr &&
           g_real.GetDiskFreeSpaceA != nullptr && g_real.GetDiskFreeSpaceExA != nullptr &&
           g_real.GetProcAddress != nullptr && g_real.SetErrorMode != nullptr;
  }
  Recorders(const Recorders&) = delete;
  Recorders& operator=(const Recorders&) = delete;
};

// What the suite stands in for, by what it hides from win32.cpp's lookup:
// Windows 7 and later (a thread's mode), Vista (GetErrorMode, no thread's
// mode) and Windows 2000 and XP (neither).
enum class ModeFunctions { Thread, ProcessRead, ProcessOnly };

// What win32.cpp adds to the Windows calls: the library load and the four
// drive queries run failing critical errors (besides whatever mode the host
// had set itself), and the mode is back as it was after each. Where the
// system has a thread's error mode, only the calling thread's is changed and
// the process's is never touched; where it has none, the process's is
// changed for the one call: on Vista read first and written once, so that
// every write keeps the host's own bits; before Vista learnt from a first
// write of the bit alone. The recorders see the mode while each query runs
// and every write of the process's mode; the probe library sees the mode its
// loading thread had while the loader ran it. (Only in this build: the fake
// has no error mode.)
class Win32ErrorMode : public testing::TestWithParam<ModeFunctions> {};

TEST_P(Win32ErrorMode, TheLoadAndEachDriveQueryFailCriticalErrorsAndTheModeIsPutBack) {
  const ModeFunctions functions = GetParam();
  const bool threadMode = functions == ModeFunctions::Thread;
  const auto setThread = Kernel32Function<SetThreadErrorModeFn>("SetThreadErrorMode");
  if (threadMode && setThread == nullptr) {
    GTEST_SKIP() << "no SetThreadErrorMode before Windows 7: the process's mode is used";
  }
  if (functions == ModeFunctions::ProcessRead &&
      Kernel32Function<GetModeFn>("GetErrorMode") == nullptr) {
    GTEST_SKIP() << "no GetErrorMode before Windows Vista: the mode is learnt by setting it";
  }
  const Recorders recorders;
  ASSERT_TRUE(recorders.Placed()) << "the drive queries are not among this program's imports";
  g_hideThreadMode = !threadMode;
  g_hideGetErrorMode = functions == ModeFunctions::ProcessOnly;
  LookUpErrorModeFunctionsAgain();

  Platform& seam = Win32Platform();
  const std::string probe = ProbePath();
  const std::string root = SystemDriveRoot();
  const DWORD originalThread = ThreadMode();
  const UINT originalProcess = g_real.SetErrorMode(0);
  EXPECT_NE(originalProcess & SEM_NOGPFAULTERRORBOX, 0u)
      << "the suite starts with SEM_NOGPFAULTERRORBOX, as every kit program does";
  if (setThread != nullptr) {
    ASSERT_TRUE(setThread(0, nullptr));
  }

  for (DWORD own : {DWORD{0}, DWORD{SEM_NOGPFAULTERRORBOX}}) {
    SCOPED_TRACE(testing::Message() << (threadMode                                ? "thread"
                                        : functions == ModeFunctions::ProcessRead ? "process read"
                                                                                  : "process")
                                    << " mode, the host's " << own);
    // The mode that win32.cpp changes carries the host's own bits; the other
    // one stays 0 throughout.
    if (threadMode) {
      ASSERT_TRUE(setThread(own, nullptr));
    } else {
      g_real.SetErrorMode(own);
    }
    const DWORD during = own | SEM_FAILCRITICALERRORS;
    const DWORD threadDuring = threadMode ? during : 0, processDuring = threadMode ? 0 : during;
    // The writes of the process's mode around one call: none for a thread's
    // mode; on Vista one with the host's bits kept, then the host's mode; before
    // Vista the bit alone first.
    std::vector<UINT> writes;
    if (functions == ModeFunctions::ProcessRead) writes = {during, own};
    if (functions == ModeFunctions::ProcessOnly) {
      writes = {SEM_FAILCRITICALERRORS};
      if (own != 0) writes.push_back(during);
      writes.push_back(own);
    }
    auto modesAreBack = [&](const char* call) {
      EXPECT_EQ(ThreadMode(), threadMode ? own : 0) << call;
      EXPECT_EQ(ProcessMode(), threadMode ? 0 : own) << call;
      EXPECT_EQ(g_processWrites, writes) << call;
      g_processWrites.clear();
    };
    g_processWrites.clear();

    ModuleHandle module = seam.LoadModule(probe.c_str());
    ASSERT_NE(module, nullptr) << probe;
    modesAreBack("LoadModule");
    const auto threadAtLoad = reinterpret_cast<DWORD (*)()>(seam.FindProc(module, "ModeAtLoad"));
    const auto processAtLoad =
        reinterpret_cast<DWORD (*)()>(seam.FindProc(module, "ProcessModeAtLoad"));
    ASSERT_NE(threadAtLoad, nullptr);
    ASSERT_NE(processAtLoad, nullptr);
    if (setThread != nullptr) {
      EXPECT_EQ(threadAtLoad(), threadDuring);
    }
    EXPECT_EQ(processAtLoad(), processDuring);
    // The last reference: the next load runs the probe again.
    seam.FreeModule(module);

    EXPECT_EQ(seam.LoadModule((root + "no\\such\\library.dll").c_str()), nullptr);
    modesAreBack("LoadModule of a missing library");

    const int before = g_driveType.calls;
    EXPECT_EQ(seam.DriveType(root.c_str()), kDriveFixed);
    modesAreBack("DriveType");
    char label[64], fileSystem[64];
    std::uint32_t serial = 0;
    EXPECT_TRUE(seam.VolumeInformation(root.c_str(), label, sizeof label, &serial, fileSystem,
                                       sizeof fileSystem));
    modesAreBack("VolumeInformation");
    std::uint32_t spc = 0, bps = 0, free = 0, total = 0;
    EXPECT_TRUE(seam.DiskFreeSpace(root.c_str(), &spc, &bps, &free, &total));
    modesAreBack("DiskFreeSpace");
    std::uint64_t caller = 0, bytes = 0, totalFree = 0;
    EXPECT_TRUE(seam.DiskFreeSpaceEx(root.c_str(), &caller, &bytes, &totalFree));
    modesAreBack("DiskFreeSpaceEx");

    const struct {
      const char* name;
      const ModesSeen& seen;
    } queries[] = {{"GetDriveTypeA", g_driveType},
                   {"GetVolumeInformationA", g_volume},
                   {"GetDiskFreeSpaceA", g_freeSpace},
                   {"GetDiskFreeSpaceExA", g_freeSpaceEx}};
    for (const auto& q : queries) {
      SCOPED_TRACE(q.name);
      EXPECT_EQ(q.seen.calls, before + 1);
      if (setThread != nullptr) {
        EXPECT_EQ(q.seen.thread, threadDuring);
      }
      EXPECT_EQ(q.seen.process, processDuring);
    }
  }
  if (setThread != nullptr) setThread(originalThread, nullptr);
  g_real.SetErrorMode(originalProcess);
}

INSTANTIATE_TEST_SUITE_P(WhereTheSystemHas, Win32ErrorMode,
                         testing::Values(ModeFunctions::Thread, ModeFunctions::ProcessRead,
                                         ModeFunctions::ProcessOnly),
                         [](const testing::TestParamInfo<ModeFunctions>& info) {
                           return info.param == ModeFunctions::Thread ? std::string("AThreadMode")
                                  : info.param == ModeFunctions::ProcessRead
                                      ? std::string("AProcessModeToRead")
                                      : std::string("OnlyAProcessMode");
                         });

// Another holder of the file for a moment, as a backup or an indexer is:
// the plug-in's open waits it out, and gives up on one that outlasts the
// waits. The holder is another handle of this process, which Windows' share
// checks treat as they treat another process's; a thread lets go of it. A
// recorder in this program's import table counts the attempts.
int g_createCalls = 0;
HANDLE(WINAPI* g_realCreateFileA)
(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;

HANDLE WINAPI CountCreateFileA(LPCSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE templateFile) {
  ++g_createCalls;
  return g_realCreateFileA(path, access, share, security, disposition, flags, templateFile);
}

DWORD WINAPI LetGoLater(LPVOID held) {
  Sleep(50);
  CloseHandle(static_cast<HANDLE>(held));
  return 0;
}

TEST(Win32Sharing, AMomentaryHoldIsWaitedOutAndALastingOneGivenUpAfterSixAttempts) {
  const auto env = MakeEnvironment();
  const std::string path = env->Directory() + "held.txt";
  const HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  g_realCreateFileA = reinterpret_cast<decltype(g_realCreateFileA)>(
      PatchImport("CreateFileA", reinterpret_cast<void*>(&CountCreateFileA)));
  ASSERT_NE(g_realCreateFileA, nullptr);

  for (bool lasting : {false, true}) {
    SCOPED_TRACE(lasting ? "a lasting hold" : "a hold of 50 ms");
    // Reading, sharing nothing: it keeps out the plug-in's text open.
    const HANDLE held = g_realCreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE thread = lasting ? nullptr : CreateThread(nullptr, 0, &LetGoLater, held, 0, nullptr);
    if (!lasting) {
      ASSERT_NE(thread, nullptr);
    }
    g_createCalls = 0;
    Platform& seam = Win32Platform();
    const FileHandle text =
        OpenFileWaitingOutSharing(seam, path.c_str(), kGenericRead | kGenericWrite, kFileShareRead,
                                  kOpenExisting, kFileAttributeNormal, nullptr);
    if (lasting) {
      EXPECT_EQ(text, InvalidFileHandle());
      EXPECT_EQ(seam.LastError(), kErrorSharingViolation);
      EXPECT_EQ(g_createCalls, 6);
      CloseHandle(held);
    } else {
      EXPECT_NE(text, InvalidFileHandle()) << "not let go of within a quarter of a second";
      EXPECT_GE(g_createCalls, 2) << "the hold was never met";
      EXPECT_LE(g_createCalls, 6);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (text != InvalidFileHandle()) seam.Close(text);
  }
  PatchImport("CreateFileA", reinterpret_cast<void*>(g_realCreateFileA));
}

// The last line: whether every case of the suite was chosen to run. GoogleTest
// takes a filter, a shard and more from the environment as well as from the
// command line (GTEST_FILTER, GTEST_TOTAL_SHARDS, TESTBRIDGE_TEST_ONLY), and a
// run of none of the cases passes; the kit's check.cmd clears those variables
// and requires "every case ran". A case named DISABLED_ is not counted.
void SayWhetherEveryCaseRan() {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  int cases = 0, left_out = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& info = *suite.GetTestInfo(j);
      const std::string name = std::string(suite.name()) + "." + info.name();
      if (name.rfind("DISABLED_", 0) == 0 || name.find(".DISABLED_") != std::string::npos ||
          name.find("/DISABLED_") != std::string::npos) {
        continue;
      }
      ++cases;
      if (!info.should_run()) ++left_out;
    }
  }
  if (left_out == 0) {
    std::printf("seam suite: every case ran (%d cases)\n", cases);
  } else {
    std::printf("seam suite: %d of its %d cases left out by a filter or a shard\n", left_out,
                cases);
  }
}

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<Win32Environment>(); }

}  // namespace vornalis::seam

int main(int argc, char** argv) {
  // As every kit program: a crash is never handed to Windows Error Reporting,
  // whose dialog would hold an unattended check.cmd for a person. It is the
  // process's mode from here on; the error-mode case sets others for its own
  // moments and gives this one back.
  SetErrorMode(SetErrorMode(SEM_NOGPFAULTERRORBOX) | SEM_NOGPFAULTERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  using vornalis::seam::g_base;
  const char kDirFlag[] = "--seam-dir=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kDirFlag, sizeof kDirFlag - 1) == 0) {
      g_base = argv[i] + sizeof kDirFlag - 1;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (g_base.empty()) {
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) {
      std::fprintf(stderr, "no temporary directory\n");
      return 2;
    }
    g_base = temp;
  }
  g_base = vornalis::seam::WithBackslash(g_base);
  std::printf("seam directory: %s\n", g_base.c_str());
  std::printf("system: %s\n", vornalis::seam::UnderWine() ? "Wine" : "Windows");
  const int status = RUN_ALL_TESTS();
  vornalis::seam::SayWhetherEveryCaseRan();
  return status;
}
