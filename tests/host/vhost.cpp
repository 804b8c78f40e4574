#include "tests/host/vhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vhost {
namespace {

int g_exit = kOk;

}  // namespace

void Note(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("vhost: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void Fail(int code, const char* format, ...) {
  if (g_exit == kOk) g_exit = code;
  std::va_list args;
  va_start(args, format);
  std::fputs("vhost: FAIL ", stderr);
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, " (exit %d)\n", code);
  va_end(args);
}

int ExitStatus() { return g_exit; }

void Usage(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("vhost: usage: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputs("; vhost.exe --help lists every option\nvhost: result none\n", stderr);
  va_end(args);
  std::exit(kUsage);
}

std::string FieldText(const std::uint8_t* field) {
  std::string s(reinterpret_cast<const char*>(field + 1), field[0]);
  return s.substr(0, s.find('\0'));
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint8_t buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0)
    out.insert(out.end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace vhost
