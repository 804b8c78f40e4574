// The seam cases over win32.cpp, for running under Wine (or Windows). Each
// case gets a fresh directory under the one named by --seam-dir=PATH, or under
// the temporary directory when none is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Before <windows.h>: it defines FreeModule as a macro, which would rename the
// seam's member wherever platform.h came after it.
#include "platform/win32.h"
#include "tests/seam/seam_cases.h"

#include <windows.h>
// And the seam's own FreeModule is called below.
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
    dir_ = g_base + "vornalis-seam-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
    if (!CreateDirectoryA(dir_.c_str(), nullptr)) {
      ADD_FAILURE() << "cannot create " << dir_ << ": error " << GetLastError();
    }
    dir_ += '\\';
  }
  ~Win32Environment() override { RemoveTree(dir_); }

  System Underneath() const override {
    static const System system = UnderWine() ? System::Wine : System::Windows;
    return system;
  }
  Platform& Seam() override { return Win32Platform(); }
  std::string Directory() const override { return dir_; }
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
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(CreatePipe(&readEnd_, &writeEnd_, nullptr, 1 << 16));
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd_);
  }
  std::string EndConsoleCapture() override {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(writeEnd_);
    std::string text;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd_, buffer, sizeof buffer, &got, nullptr) && got != 0) {
      text.append(buffer, got);
    }
    CloseHandle(readEnd_);
    return text;
  }

 private:
  std::string dir_;
  HANDLE saved_ = nullptr, readEnd_ = nullptr, writeEnd_ = nullptr;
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

// What win32.cpp adds to the Windows calls: the library load and the three
// drive queries run with the calling thread failing critical errors (besides
// whatever it had set itself), and the thread's mode is back as it was after
// each; the process-wide mode is never touched. The probe library notes the
// mode its loading thread had while the loader ran it. (Only in this build:
// the fake has no error mode.)
TEST(Win32ErrorMode, TheLoadAndTheDriveQueriesFailCriticalErrorsAndPutTheThreadsModeBack) {
  using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD, LPDWORD);
  using GetModeFn = DWORD(WINAPI*)();
  const auto setThread = Kernel32Function<SetThreadErrorModeFn>("SetThreadErrorMode");
  const auto getThread = Kernel32Function<GetModeFn>("GetThreadErrorMode");
  const auto getProcess = Kernel32Function<GetModeFn>("GetErrorMode");
  if (setThread == nullptr || getThread == nullptr || getProcess == nullptr) {
    GTEST_SKIP() << "no SetThreadErrorMode before Windows 7: the plug-in leaves every error "
                    "mode as the host set it";
  }
  Platform& seam = Win32Platform();
  const std::string probe = ProbePath();
  const std::string root = SystemDriveRoot();
  const DWORD processMode = getProcess();
  DWORD original = 0;
  ASSERT_TRUE(setThread(0, &original));

  for (DWORD own : {DWORD{0}, DWORD{SEM_NOGPFAULTERRORBOX}}) {
    SCOPED_TRACE(testing::Message() << "the thread's own mode " << own);
    ASSERT_TRUE(setThread(own, nullptr));

    ModuleHandle module = seam.LoadModule(probe.c_str());
    ASSERT_NE(module, nullptr) << probe;
    const auto modeAtLoad = reinterpret_cast<DWORD (*)()>(seam.FindProc(module, "ModeAtLoad"));
    ASSERT_NE(modeAtLoad, nullptr);
    EXPECT_EQ(modeAtLoad(), own | SEM_FAILCRITICALERRORS);
    EXPECT_EQ(getThread(), own);
    // The last reference: the next load runs the probe again.
    seam.FreeModule(module);

    EXPECT_EQ(seam.LoadModule((root + "no\\such\\library.dll").c_str()), nullptr);
    EXPECT_EQ(getThread(), own);
    EXPECT_EQ(seam.DriveType(root.c_str()), kDriveFixed);
    EXPECT_EQ(getThread(), own);
    char label[64], fileSystem[64];
    std::uint32_t serial = 0;
    EXPECT_TRUE(seam.VolumeInformation(root.c_str(), label, sizeof label, &serial, fileSystem,
                                       sizeof fileSystem));
    EXPECT_EQ(getThread(), own);
    std::uint32_t spc = 0, bps = 0, free = 0, total = 0;
    EXPECT_TRUE(seam.DiskFreeSpace(root.c_str(), &spc, &bps, &free, &total));
    EXPECT_EQ(getThread(), own);
    EXPECT_EQ(getProcess(), processMode);
  }
  setThread(original, nullptr);
}

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<Win32Environment>(); }

}  // namespace vornalis::seam

int main(int argc, char** argv) {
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
  return RUN_ALL_TESTS();
}
