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
  std::string ExistingModule() const override { return "kernel32.dll"; }
  std::string ExportedName() const override { return "GetTickCount"; }

  // Standard output is pointed at a pipe meanwhile; win32.cpp asks for the
  // standard output handle on every write, so it follows.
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
