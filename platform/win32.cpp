// Each operation is one Windows call, passed through unchanged; the drive
// queries and the library load are made with critical errors failed (below).
#include "platform/win32.h"

#include <windows.h>

// <windows.h> defines FreeModule as a macro; the seam uses the name for its
// own operation.
#undef FreeModule

namespace vornalis {
namespace {

HANDLE ToHandle(FileHandle h) { return static_cast<HANDLE>(h); }

// A drive that reports itself fixed but has no medium (some card readers and
// hot-swap bays) can make a drive query raise the system's modal error box,
// and so can a host library that is a damaged image when it is loaded; while
// that box is up, the host's run stops. So those calls are made with the
// calling thread's error mode set to fail critical errors, and the thread's
// mode is put back right after. With SEM_FAILCRITICALERRORS "the system does
// not display the critical-error-handler message box. Instead, the system
// sends the error to the calling thread" (SetThreadErrorMode, Microsoft
// Learn): the call fails, and the run reports it as it reports any failure.
//
// It lives here, around each of those calls, rather than as an operation of
// the seam: the seam stays one Windows call per operation, the run's order of
// calls is the same on every platform, and nothing above the seam can forget
// to restore the mode on one of its early returns.
//
// SetThreadErrorMode exists from Windows 7 on, so it is looked up with
// GetProcAddress, never imported (the DLL must load on Windows 2000 and XP),
// and only an address GetProcAddress delivered is ever called. Where it is
// missing, nothing is changed: the process-wide mode (SetErrorMode) belongs to
// the host, and changing it would change it for every thread of the host for
// as long as the run lasts.
using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD newMode, LPDWORD oldMode);

struct ErrorModeLookup {
  bool Done;
  SetThreadErrorModeFn Set;  // null where the system has none
};
// Looked up once per load of the DLL, at the first call that needs it; zero-
// initialised, so nothing runs at load for it. Not guarded, like the run's own
// state: the host makes one call of the plug-in at a time.
constinit ErrorModeLookup g_errorMode{};

SetThreadErrorModeFn SetThreadErrorModeOrNull() {
  if (!g_errorMode.Done) {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    const FARPROC found =
        kernel32 != nullptr ? GetProcAddress(kernel32, "SetThreadErrorMode") : nullptr;
    g_errorMode.Set = reinterpret_cast<SetThreadErrorModeFn>(reinterpret_cast<void*>(found));
    g_errorMode.Done = true;
  }
  return g_errorMode.Set;
}

// For its lifetime, the calling thread fails critical errors, keeping the other
// bits of its own mode; then the thread's mode is what it was.
class CriticalErrorsFailed {
 public:
  CriticalErrorsFailed() : set_(SetThreadErrorModeOrNull()) {
    if (set_ == nullptr) return;
    if (!set_(SEM_FAILCRITICALERRORS, &saved_)) {
      set_ = nullptr;  // nothing was changed, so nothing is put back
      return;
    }
    // The host's own bits for this thread (no GP fault box, no open-file
    // box) stay in force meanwhile.
    if ((saved_ & ~static_cast<DWORD>(SEM_FAILCRITICALERRORS)) != 0) {
      set_(saved_ | SEM_FAILCRITICALERRORS, nullptr);
    }
  }
  ~CriticalErrorsFailed() {
    if (set_ != nullptr) set_(saved_, nullptr);
  }
  CriticalErrorsFailed(const CriticalErrorsFailed&) = delete;
  CriticalErrorsFailed& operator=(const CriticalErrorsFailed&) = delete;

 private:
  SetThreadErrorModeFn set_;
  DWORD saved_ = 0;
};

class Win32 final : public Platform {
 public:
  std::uint32_t DriveType(const char* rootPath) override {
    const CriticalErrorsFailed quiet;
    return GetDriveTypeA(rootPath);
  }

  bool VolumeInformation(const char* rootPath, char* volumeName, std::uint32_t volumeNameSize,
                         std::uint32_t* serialNumber, char* fileSystemName,
                         std::uint32_t fileSystemNameSize) override {
    DWORD serial = 0, maxComponent = 0, flags = 0;
    const CriticalErrorsFailed quiet;
    const BOOL ok =
        GetVolumeInformationA(rootPath, volumeName, volumeNameSize, &serial, &maxComponent, &flags,
                              fileSystemName, fileSystemNameSize);
    *serialNumber = serial;
    return ok != FALSE;
  }

  bool DiskFreeSpace(const char* rootPath, std::uint32_t* sectorsPerCluster,
                     std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                     std::uint32_t* totalClusters) override {
    DWORD spc = 0, bps = 0, fc = 0, tc = 0;
    const CriticalErrorsFailed quiet;
    const BOOL ok = GetDiskFreeSpaceA(rootPath, &spc, &bps, &fc, &tc);
    *sectorsPerCluster = spc;
    *bytesPerSector = bps;
    *freeClusters = fc;
    *totalClusters = tc;
    return ok != FALSE;
  }

  ModuleHandle LoadModule(const char* path) override {
    const CriticalErrorsFailed quiet;
    return LoadLibraryA(path);
  }

  ProcAddress FindProc(ModuleHandle module, const char* name) override {
    // FARPROC to the generic code address; the caller casts it to its type.
    return reinterpret_cast<ProcAddress>(GetProcAddress(static_cast<HMODULE>(module), name));
  }

  void FreeModule(ModuleHandle module) override { FreeLibrary(static_cast<HMODULE>(module)); }

  FileHandle OpenFile(const char* path, std::uint32_t access, std::uint32_t shareMode,
                      std::uint32_t disposition, std::uint32_t flags,
                      FileHandle templateFile) override {
    return CreateFileA(path, access, shareMode, nullptr, disposition, flags,
                       ToHandle(templateFile));
  }

  bool Read(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
    DWORD n = 0;
    const BOOL ok = ReadFile(ToHandle(file), buffer, size, &n, nullptr);
    *bytesRead = n;
    return ok != FALSE;
  }

  bool Write(FileHandle file, const void* data, std::uint32_t size,
             std::uint32_t* bytesWritten) override {
    DWORD n = 0;
    const BOOL ok = WriteFile(ToHandle(file), data, size, &n, nullptr);
    *bytesWritten = n;
    return ok != FALSE;
  }

  std::uint32_t Seek(FileHandle file, std::int32_t distance, std::uint32_t method) override {
    return SetFilePointer(ToHandle(file), distance, nullptr, method);
  }

  bool Truncate(FileHandle file) override { return SetEndOfFile(ToHandle(file)) != FALSE; }

  bool Close(FileHandle file) override { return CloseHandle(ToHandle(file)) != FALSE; }

  void Console(const char* data, std::uint32_t size) override {
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, size, &n, nullptr);
  }

  std::uint32_t EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) override {
    return GetEnvironmentVariableA(name, buffer, size);
  }
};

}  // namespace

Platform& Win32Platform() {
  // Constant-initialised, so no code runs at load time for it; and const, so
  // it lies in read-only data: its one word is the vtable pointer, and no call
  // changes it (Win32 has no state), which spares the DLL a data section.
  static constinit const Win32 platform{};
  return const_cast<Win32&>(platform);
}

}  // namespace vornalis
