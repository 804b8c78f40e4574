// The C and C++ runtime of the kit's programs (vhost.exe, vhold.exe, the host
// libraries), in place of the toolchain's.
//
// The kit must run on every processor and Windows the plug-in runs on. The
// toolchain's prebuilt runtime (start-up code, libmingwex's printf, libstdc++)
// is compiled for the Pentium Pro and later and executes cmov before main is
// reached; newer releases of it also import functions that Windows XP lacks.
// So the programs link no runtime at all (-nostdlib), like vornalis.dll: this
// file supplies the part of the C library that their sources call, written
// over KERNEL32.dll alone, and compiled like the rest of them for the i586.
// plugin/runtime_support.cpp supplies memcpy, memset, memmove, memcmp,
// memchr and strlen, the same code the plug-in links.
//
// What it gives, and what it does not:
// - the start-up of a console program: crashes kept from Windows Error
//   Reporting (SEM_NOGPFAULTERRORBOX), the command line read with the rules
//   of the Microsoft C runtime into argc and argv (the rules and printf's
//   formatting are in kit_text.cpp), main called (which runs the
//   constructors, kit_constructors.cpp), exit and atexit;
// - stdin, stdout and stderr in text mode (LF written as CR LF, CR LF read as
//   LF), stdout buffered until fflush, exit or 4 KiB, stderr unbuffered;
//   fopen, fread, fwrite, fgets, ferror, fclose on files;
// - printf's formats that the kit uses (flags - 0 + blank #, width and
//   precision, also as *, the sizes hh h l ll z j t, and d i u x X o c s p f
//   %): %p as eight lower-case hex digits, as the toolchain's printf prints
//   it; %f rounds to nearest with ties to even, exactly for up to three
//   decimals (the kit prints at most three);
// - strcmp, strtoull, errno; operator new and delete over the process heap;
// - for the library's error paths (std::string's length checks and the
//   like): a message on the standard error and exit code 3, what an abort
//   gives.
// No locale, no wide characters, no exceptions (the programs are built with
// -fno-exceptions).
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>

#include "tests/host/kit_text.h"

extern "C" int main(int argc, char** argv);

namespace {

// ------------------------------------------------------------------ streams

constexpr int kStreams = 8;  // stdin, stdout, stderr and five files
constexpr std::size_t kOutBuffer = 4096;

// All zero is a closed stream: the state needs no constructor, so it is ready
// before anything runs (the constructors run from main, after the start-up
// has opened the standard streams).
struct Stream {
  HANDLE handle;
  bool open;
  bool text;      // LF <-> CR LF
  bool buffered;  // output gathered in out[] until a flush
  bool error;
  bool eof;
  bool std;  // one of the three standard streams
  DWORD std_id;
  std::size_t out_used;
  char out[kOutBuffer];
  // One byte read ahead by the text-mode reader (a CR not followed by LF).
  bool has_pending;
  unsigned char pending;
};

constinit Stream g_streams[kStreams] = {};
// What the C headers call FILE* is, here, the address of one of these tokens;
// the headers' FILE layout is never used.
constinit char g_tokens[kStreams] = {};
constinit int g_errno = 0;
constinit bool g_std_ready = false;

std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

Stream* Of(void* file) {
  const char* token = static_cast<const char*>(file);
  if (token < g_tokens || token >= g_tokens + kStreams) return nullptr;
  return &g_streams[token - g_tokens];
}

void ReadyStd() {
  if (g_std_ready) return;
  g_std_ready = true;
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    Stream& s = g_streams[i];
    s.open = true;
    s.std = true;
    s.std_id = ids[i];
    s.text = true;
    s.buffered = i == 1;
  }
}

HANDLE HandleOf(Stream& s) {
  // The standard handles are asked for at each use: a program may change
  // them (SetStdHandle) after start-up.
  return s.std ? GetStdHandle(s.std_id) : s.handle;
}

bool WriteRaw(Stream& s, const char* data, std::size_t n) {
  const HANDLE h = HandleOf(s);
  while (n != 0) {
    DWORD written = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !WriteFile(h, data, static_cast<DWORD>(n), &written, nullptr) || written == 0) {
      s.error = true;
      return false;
    }
    data += written;
    n -= written;
  }
  return true;
}

bool Flush(Stream& s) {
  if (s.out_used == 0) return !s.error;
  const bool ok = WriteRaw(s, s.out, s.out_used);
  s.out_used = 0;
  return ok;
}

// Through the buffer, or (unbuffered) in pieces of at most the buffer's size.
bool Put(Stream& s, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (s.text && c == '\n') {
      if (s.out_used + 2 > kOutBuffer && !Flush(s)) return false;
      s.out[s.out_used++] = '\r';
    } else if (s.out_used + 1 > kOutBuffer && !Flush(s)) {
      return false;
    }
    s.out[s.out_used++] = c;
  }
  return s.buffered ? !s.error : Flush(s);
}

// One byte, or -1 at the end or on an error; text mode drops the CR of CR LF.
int GetByte(Stream& s) {
  auto raw = [&]() -> int {
    if (s.has_pending) {
      s.has_pending = false;
      return s.pending;
    }
    unsigned char c;
    DWORD got = 0;
    const HANDLE h = HandleOf(s);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !ReadFile(h, &c, 1, &got, nullptr)) {
      // A pipe whose writer has gone is the end of the input.
      if (GetLastError() != ERROR_BROKEN_PIPE) s.error = true;
      s.eof = true;
      return -1;
    }
    if (got == 0) {
      s.eof = true;
      return -1;
    }
    return c;
  };
  int c = raw();
  if (s.text && c == '\r') {
    const int next = raw();
    if (next == '\n') return '\n';
    if (next >= 0) {
      s.has_pending = true;
      s.pending = static_cast<unsigned char>(next);
    }
  }
  return c;
}

// ------------------------------------------------------------------ exit

constexpr int kAtExit = 32;
using ExitFn = void (*)();
constinit ExitFn g_at_exit[kAtExit] = {};
constinit int g_at_exit_count = 0;

[[noreturn]] void Finish(int code) {
  while (g_at_exit_count > 0) g_at_exit[--g_at_exit_count]();
  for (Stream& s : g_streams) {
    if (s.open) Flush(s);
  }
  ExitProcess(static_cast<UINT>(code));
}

[[noreturn]] void Abort(const char* what) {
  ReadyStd();
  static const char kHead[] = "kit runtime: ";
  WriteRaw(g_streams[2], kHead, sizeof kHead - 1);
  WriteRaw(g_streams[2], what, Length(what));
  WriteRaw(g_streams[2], "\r\n", 2);
  ExitProcess(3);
}

}  // namespace

// ------------------------------------------------------------------ entries

// The console programs' entry point (-e _KitProgramStart).
extern "C" [[noreturn]] void KitProgramStart() {
  // A crash ends the program with its exception code, which check.cmd reads
  // and explains; it is never handed to Windows Error Reporting, whose dialog
  // would hold an unattended "check.cmd /nopause" for a person
  // (SEM_NOGPFAULTERRORBOX: "the system does not invoke Windows Error
  // Reporting", SetErrorMode). Added to the mode the process inherited, at
  // the start, so that it is the baseline every later change keeps: vhost
  // adds its own bits to it, and the plug-in gives back the mode it found.
  SetErrorMode(SetErrorMode(SEM_NOGPFAULTERRORBOX) | SEM_NOGPFAULTERRORBOX);
  ReadyStd();
  const char* line = GetCommandLineA();
  const std::size_t size = Length(line) + 1;
  const HANDLE heap = GetProcessHeap();
  auto* text = static_cast<char*>(HeapAlloc(heap, 0, size * 2 + 2));
  auto* argv = static_cast<char**>(HeapAlloc(heap, 0, (size / 2 + 2) * sizeof(char*)));
  if (text == nullptr || argv == nullptr) Abort("out of memory reading the command line");
  const int argc = KitSplitCommandLine(line, text, argv);
  Finish(main(argc, argv));
}

extern "C" {

int atexit(void (*fn)()) {
  if (g_at_exit_count == kAtExit) return -1;
  g_at_exit[g_at_exit_count++] = fn;
  return 0;
}

[[noreturn]] void exit(int code) { Finish(code); }

[[noreturn]] void abort() { Abort("abort"); }

int* KitErrno() { return &g_errno; }

void* KitStdStream(unsigned index) {
  ReadyStd();
  return index < 3 ? &g_tokens[index] : nullptr;
}

// The headers reach errno and the standard streams through functions they
// declare as imported from the C runtime's DLL; these are those imports'
// addresses, so nothing is imported.
using ErrnoFn = int* (*)();
using StdStreamFn = void* (*)(unsigned);
constinit ErrnoFn kit_imp_errno __asm__("__imp___errno") = KitErrno;
constinit StdStreamFn kit_imp_acrt_iob_func __asm__("__imp____acrt_iob_func") = KitStdStream;

int strcmp(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// Leading blanks, a sign, a base (0 finds it from 0x or 0); ERANGE and the
// largest value on an overflow.
unsigned long long strtoull(const char* text, char** end, int base) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    auto hex = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (hex(p[2])) {
      p += 2;
      base = 16;
    }
  }
  if (base == 0) base = *p == '0' ? 8 : 10;
  unsigned long long value = 0;
  bool overflow = false, any = false;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') {
      d = *p - '0';
    } else if (*p >= 'a' && *p <= 'z') {
      d = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'Z') {
      d = *p - 'A' + 10;
    } else {
      break;
    }
    if (d >= base) break;
    any = true;
    const unsigned long long limit = ~0ULL / static_cast<unsigned>(base);
    if (value > limit || value * static_cast<unsigned>(base) > ~0ULL - static_cast<unsigned>(d))
      overflow = true;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (end != nullptr) *end = const_cast<char*>(any ? p : text);
  if (overflow) {
    g_errno = 34;  // ERANGE
    return ~0ULL;
  }
  return negative ? 0 - value : value;
}

int __mingw_vfprintf(void* file, const char* format, va_list args) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open) return -1;
  auto drain = [](void* stream, const char* text, std::size_t n) {
    return Put(*static_cast<Stream*>(stream), text, n);
  };
  return KitFormat(drain, s, format, args);
}

int __mingw_vprintf(const char* format, va_list args) {
  return __mingw_vfprintf(KitStdStream(1), format, args);
}

int __mingw_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
  return KitFormatTo(buffer, size, format, args);
}

int fputs(const char* text, void* file) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open) return -1;
  return Put(*s, text, Length(text)) ? 0 : -1;
}

int fputc(int c, void* file) {
  Stream* s = Of(file);
  const char ch = static_cast<char>(c);
  if (s == nullptr || !s->open || !Put(*s, &ch, 1)) return -1;
  return static_cast<unsigned char>(ch);
}

int fflush(void* file) {
  if (file == nullptr) {
    for (Stream& s : g_streams) {
      if (s.open) Flush(s);
    }
    return 0;
  }
  Stream* s = Of(file);
  return s != nullptr && s->open && Flush(*s) ? 0 : -1;
}

char* fgets(char* line, int size, void* file) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open || size <= 0) return nullptr;
  int n = 0;
  while (n + 1 < size) {
    const int c = GetByte(*s);
    if (c < 0) break;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  line[n] = '\0';
  return line;
}

// "r", "w" or "a", with "+" and "b"; without "b" the file is in text mode.
// Shared for reading and writing, as the C runtime opens files.
void* fopen(const char* path, const char* mode) {
  DWORD access = 0, disposition = 0;
  bool text = true, append = false;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case 'w':
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case 'a':
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      append = true;
      break;
    default: g_errno = 22; return nullptr;  // EINVAL
  }
  for (const char* m = mode + 1; *m != '\0'; ++m) {
    if (*m == '+') access = GENERIC_READ | GENERIC_WRITE;
    if (*m == 'b') text = false;
  }
  ReadyStd();
  int slot = 3;
  while (slot < kStreams && g_streams[slot].open) ++slot;
  if (slot == kStreams) {
    g_errno = 24;  // EMFILE
    return nullptr;
  }
  const HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    g_errno = 2;  // ENOENT
    return nullptr;
  }
  if (append) SetFilePointer(h, 0, nullptr, FILE_END);
  Stream& s = g_streams[slot];
  s = Stream{};
  s.handle = h;
  s.open = true;
  s.text = text;
  s.buffered = true;
  return &g_tokens[slot];
}

std::size_t fread(void* data, std::size_t size, std::size_t count, void* file) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open || size == 0) return 0;
  auto* bytes = static_cast<char*>(data);
  const std::size_t total = size * count;
  std::size_t got = 0;
  if (s->text) {
    while (got < total) {
      const int c = GetByte(*s);
      if (c < 0) break;
      bytes[got++] = static_cast<char>(c);
    }
  } else {
    while (got < total) {
      DWORD n = 0;
      if (!ReadFile(HandleOf(*s), bytes + got, static_cast<DWORD>(total - got), &n, nullptr)) {
        s->error = true;
        break;
      }
      if (n == 0) {
        s->eof = true;
        break;
      }
      got += n;
    }
  }
  return got / size;
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, void* file) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open || size == 0) return 0;
  return Put(*s, static_cast<const char*>(data), size * count) ? count : 0;
}

int ferror(void* file) {
  Stream* s = Of(file);
  return s != nullptr && s->error ? 1 : 0;
}

int fclose(void* file) {
  Stream* s = Of(file);
  if (s == nullptr || !s->open) return -1;
  const bool ok = Flush(*s);
  bool closed = true;
  if (!s->std) closed = CloseHandle(s->handle) != 0;
  s->open = false;
  return ok && closed ? 0 : -1;
}

}  // extern "C"

// ------------------------------------------------------------------ C++

void* operator new(std::size_t size) {
  void* p = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
  if (p == nullptr) Abort("out of memory");
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

// What the standard library's headers call where they would throw.
namespace std {
void __throw_bad_alloc() { Abort("out of memory"); }
void __throw_bad_array_new_length() { Abort("bad array new length"); }
void __throw_length_error(const char* what) { Abort(what); }
void __throw_logic_error(const char* what) { Abort(what); }
void __throw_out_of_range(const char* what) { Abort(what); }
void __throw_out_of_range_fmt(const char* what, ...) { Abort(what); }
void __throw_invalid_argument(const char* what) { Abort(what); }
}  // namespace std

// A pure virtual function called: a fault of the program itself.
extern "C" void __cxa_pure_virtual() { Abort("pure virtual function called"); }
