// Each operation is one Windows call, passed through unchanged.
#include "platform/win32.h"

#include <windows.h>

// <windows.h> defines FreeModule as a macro; the seam uses the name for its
// own operation.
#undef FreeModule

namespace vornalis {
namespace {

HANDLE ToHandle(FileHandle h) { return static_cast<HANDLE>(h); }

class Win32 final : public Platform {
 public:
  std::uint32_t DriveType(const char* rootPath) override { return GetDriveTypeA(rootPath); }

  bool VolumeInformation(const char* rootPath, char* volumeName, std::uint32_t volumeNameSize,
                         std::uint32_t* serialNumber, char* fileSystemName,
                         std::uint32_t fileSystemNameSize) override {
    DWORD serial = 0, maxComponent = 0, flags = 0;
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
    const BOOL ok = GetDiskFreeSpaceA(rootPath, &spc, &bps, &fc, &tc);
    *sectorsPerCluster = spc;
    *bytesPerSector = bps;
    *freeClusters = fc;
    *totalClusters = tc;
    return ok != FALSE;
  }

  ModuleHandle LoadModule(const char* path) override { return LoadLibraryA(path); }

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
