// A platform for measuring the core alone: it answers from fixed tables and
// keeps files in fixed buffers, so that it neither allocates nor does work of
// its own worth speaking of. It knows exactly the files a run uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/records.h"
#include "platform/platform.h"

namespace vornalis::bench {

inline const std::uint8_t kFrame[25] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                        'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
                                        'S', 'T', 'U', 'V', 'W', 'X', 'Y'};

inline std::uint32_t VORNALIS_STDCALL HostInfo(PluginInfoBlock*) { return 0; }
inline void VORNALIS_STDCALL HostChars(const std::uint8_t** table) { *table = kFrame; }
void VORNALIS_STDCALL HostCaption(FileHandle file, const Text255* caption);

class QuietPlatform final : public Platform {
 public:
  struct File {
    char Bytes[65536];
    std::uint32_t Size;
  };
  File Result{}, History{};
  std::uint32_t Pointer[3] = {};  // per handle: 1 result (caption), 2 result (text), 3 history
  std::uint64_t Calls = 0;

  File* FileOf(FileHandle h) { return h == H(3) ? &History : &Result; }
  static FileHandle H(std::uintptr_t n) { return reinterpret_cast<FileHandle>(n); }

  std::uint32_t DriveType(const char*) override { return ++Calls, kDriveFixed; }
  bool VolumeInformation(const char*, char* name, std::uint32_t, std::uint32_t* serial, char* fs,
                         std::uint32_t) override {
    ++Calls;
    std::memcpy(name, "BENCH", 6);
    std::memcpy(fs, "NTFS", 5);
    *serial = 0x1234ABCD;
    return true;
  }
  bool DiskFreeSpace(const char*, std::uint32_t* spc, std::uint32_t* bps, std::uint32_t* fc,
                     std::uint32_t* tc) override {
    ++Calls;
    *spc = 8, *bps = 512, *fc = 123456, *tc = 654321;
    return true;
  }
  ModuleHandle LoadModule(const char*) override { return ++Calls, H(1); }
  ProcAddress FindProc(ModuleHandle, const char* name) override {
    ++Calls;
    if (std::strcmp(name, "SetDllPluginNfo") == 0) return reinterpret_cast<ProcAddress>(&HostInfo);
    if (std::strcmp(name, "SetCharsCh") == 0) return reinterpret_cast<ProcAddress>(&HostChars);
    return reinterpret_cast<ProcAddress>(&HostCaption);
  }
  void FreeModule(ModuleHandle) override { ++Calls; }
  FileHandle OpenFile(const char* path, std::uint32_t access, std::uint32_t,
                      std::uint32_t disposition, std::uint32_t, FileHandle) override {
    ++Calls;
    const bool history = std::strcmp(path, "savedrv.qdx") == 0;
    const std::uintptr_t n = history ? 3 : (access & kGenericRead) ? 2 : 1;
    if (history && disposition == kCreateAlways) History.Size = 0;
    Pointer[n - 1] = 0;
    return H(n);
  }
  bool Read(FileHandle h, void* buffer, std::uint32_t size, std::uint32_t* got) override {
    ++Calls;
    File* f = FileOf(h);
    std::uint32_t& p = Pointer[reinterpret_cast<std::uintptr_t>(h) - 1];
    const std::uint32_t n = p < f->Size ? (f->Size - p < size ? f->Size - p : size) : 0;
    std::memcpy(buffer, f->Bytes + p, n);
    p += n;
    *got = n;
    return true;
  }
  bool Write(FileHandle h, const void* data, std::uint32_t size, std::uint32_t* written) override {
    ++Calls;
    File* f = FileOf(h);
    std::uint32_t& p = Pointer[reinterpret_cast<std::uintptr_t>(h) - 1];
    if (p + size > sizeof f->Bytes) size = sizeof f->Bytes - p;  // the bench result stays small
    std::memcpy(f->Bytes + p, data, size);
    p += size;
    if (p > f->Size) f->Size = p;
    *written = size;
    return true;
  }
  std::uint32_t Seek(FileHandle h, std::int32_t distance, std::uint32_t method) override {
    ++Calls;
    std::uint32_t& p = Pointer[reinterpret_cast<std::uintptr_t>(h) - 1];
    const std::int64_t base = method == kFileBegin     ? 0
                              : method == kFileCurrent ? p
                                                       : FileOf(h)->Size;
    p = static_cast<std::uint32_t>(base + distance);
    return p;
  }
  bool Truncate(FileHandle h) override {
    ++Calls;
    FileOf(h)->Size = Pointer[reinterpret_cast<std::uintptr_t>(h) - 1];
    return true;
  }
  bool Close(FileHandle) override { return ++Calls, true; }
  // Asked only in the wide mode, which the benchmark does not run.
  bool FileWriteTime(FileHandle, std::uint64_t* lastWrite) override {
    *lastWrite = 0;
    return ++Calls, false;
  }
  // No call fails here, so neither is ever asked.
  std::uint32_t LastError() override { return ++Calls, 0; }
  void Wait(std::uint32_t) override { ++Calls; }
  void Console(const char*, std::uint32_t) override { ++Calls; }
  // The benchmark measures the default, 32-bit mode: no variable is set.
  std::uint32_t EnvironmentVariable(const char*, char*, std::uint32_t) override {
    return ++Calls, 0;
  }
};

inline QuietPlatform* g_quiet = nullptr;
inline void VORNALIS_STDCALL HostCaption(FileHandle file, const Text255* caption) {
  std::uint32_t n = 0;
  g_quiet->Write(file, caption->text, caption->size(), &n);
  g_quiet->Write(file, "\r\n", 2, &n);
}

// The records of a run over 32 fixed drives, report mode 2, legend on.
inline void FillRecords(ResultFileRecord& result, PluginParamBlock& params) {
  std::memset(&result, 0, sizeof result);
  std::memset(&params, 0, sizeof params);
  result.ResultFilePath.assign("result.txt");
  std::string_view letters = "CDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 32; ++i) {
    if (i) params.DriveListText.append(',');
    params.DriveListText.append(letters[i % 24]);
    params.DriveListText.append(":\\");
  }
  params.ReportModeText.assign("2");
  params.LegendFlagText.assign("1");
  params.HostLibraryPath.assign("host.dll");
}

}  // namespace vornalis::bench
