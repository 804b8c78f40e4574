// vhost.exe: the reference host. It fills the two records the way the host
// program does, loads the plug-in, calls its exports and watches every call for
// what a host would suffer from: records written to, a stack left unbalanced,
// callee-saved registers or the x87 control word changed, the direction flag
// left set, a result other than 21.
//
// Everything vhost prints goes to the standard error, so the standard output
// carries exactly the plug-in's console lines. The last line is always
// "vhost: result R" (R the result of the last call, or "none").
//
// Exit codes (the first failed check decides; every failure is printed):
//   0  every check passed and every call returned 21
//   2  bad command line
//   3  the plug-in could not be loaded
//   4  an export of the plug-in is missing
//   5  a file named by --raw-param, --dump-version, --dump-info or
//      --bench-times failed
//  10  MainPlugInFunc returned something other than 21
//  11  the ResultFileRecord or the guard bytes around it changed
//  12  the PluginParamBlock or the guard bytes around it changed
//  13  the stack pointer differs after a call (arguments not removed exactly)
//  14  ebx, esi, edi or ebp not preserved by a call
//  15  the x87 control word changed by a call
//  16  the direction flag set on return from a call
//  17  GetDLLVersionInfo: null address, another address on the second call,
//      or the record changed between the two calls
//  18  the info block handed to the host library changed after the call
//  19  --dump-info asked for, but the host library received no info block
//  20  --bench: the result file is missing, or the untimed run before the
//      timing left no history or a result text that cannot be divided into
//      its sections
//
// Options:
//   --plugin PATH         the plug-in DLL (required unless --probe)
//   --hostlib PATH        HostLibraryPath; default vhostlib.dll beside vhost.exe
//   --drives TEXT         DriveListText (default "C:\")
//   --mode TEXT           ReportModeText (default "2")
//   --legend TEXT         LegendFlagText (default "1")
//   --result PATH         ResultFilePath (default "result.txt")
//   --echo1 TEXT          EchoText1 (default empty)
//   --echo2 TEXT          EchoText2 (default empty)
//   --hex-texts           every TEXT and PATH above is given as hex digits, for
//                         bytes that do not survive a command line
//   --strict-texts        a text longer than 255 bytes is an error instead of
//                         being cut to 255
//   --frame NAME          cp437 (default), letters ('A'+k) or bytes (k+1)
//   --frame-hex HEX       the 25 frame characters as 50 hex digits
//   --value700 N          the 32-bit value at 0x700 (default 0)
//   --fill BYTE           every byte the plug-in must not depend on: the first
//                         256 bytes of the ResultFileRecord, 0x300..0x4FF of the
//                         parameter block and the bytes behind every counted
//                         string (default 0)
//   --unused-arg N        the second argument of MainPlugInFunc (default 0)
//   --misalign N          place both records N bytes (0..15) off alignment
//   --raw-param FILE      the 2052-byte parameter block verbatim; only the text
//                         options given, --fill and --value700 are laid over it
//   --dump-version FILE   write the 516 bytes of the version record
//   --dump-info FILE      write the 1024 bytes of the last info block that the
//                         host library received
//   --no-version          do not call GetDLLVersionInfo
//   --fpu53               run the calls with the x87 set to 53-bit precision
//   --repeat N            call MainPlugInFunc N times (default 1)
//   --probe ROOT          only query the drive ROOT the way the plug-in does and
//                         print the answers; may be given more than once
//   --bench N             after the --repeat calls (the first of them leaves the
//                         history file behind), time N calls of MainPlugInFunc
//                         and N runs of the floor, in the same process
//   --bench-rounds R      split each mode's N runs into R batches (default 5,
//                         at most N), plug-in and floor batches alternating
//   --bench-times FILE    write the time of every timed run, one line each:
//                         "plugin" or "floor", the round, microseconds
//
// --bench. The floor is what any run with the same parameters must do in
// Windows calls, and nothing else: three console lines, each one WriteFile to
// the standard output ("Starting", the product line, the notice); LoadLibraryA
// of the host library, GetProcAddress of its three functions, SetDllPluginNfo
// and SetCharsCh; per drive entry GetDriveTypeA, then for a fixed drive
// GetVolumeInformationA (250-byte buffers) and GetDiskFreeSpaceA; per report
// section CreateFileA (write, share read+write) with SetFilePointer to the end,
// the host's WritePluginCaption and CloseHandle, then CreateFileA (read+write,
// share read), SetFilePointer to the end for the size, SetFilePointer back by
// the tail of up to 128 bytes, ReadFile of that tail, one WriteFile of as many
// bytes as the plug-in appended to that section, CloseHandle; in the size
// statistics also CreateFileA of savedrv.qdx, one 9-byte ReadFile per drive and
// CloseHandle; then savedrv.qdx made anew with one WriteFile of 9 bytes per
// drive; FreeLibrary; the last console line ("Done").
// One untimed plug-in call comes first; what it appended to the result file
// and left in savedrv.qdx gives the floor its section texts, drive count and
// history bytes, and the info block it handed over is the floor's info block.
// The result file must exist. Before every timed run of either mode, outside
// the timed region, the result file is made anew with the content it had when
// the bench began, so every run of both modes meets the same file. Each run is
// timed on its own with QueryPerformanceCounter; a batch gives the mean time
// per run, and the median over the batches of each mode is reported:
//   vhost: bench plugin P us/run, floor F us/run, ratio P/F, N n, drives D
// The standard output is written to as in a normal run: send it to a file or
// to the null device, or the terminal is what gets timed. The host library's
// call counts printed at the end include the bench's calls.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/host/host_library.h"

// ---------------------------------------------------------------------------
// The checked call. A naked routine pushes the arguments itself, loads known
// values into the callee-saved registers, calls, and records what the callee
// left behind; it then restores its own stack pointer from memory, so even a
// callee that unbalances the stack returns here cleanly.

#define VHOST_STR2(x) #x
#define VHOST_STR(x) VHOST_STR2(x)
#define VHOST_SENTINEL_EBX 0x1EB01EB0
#define VHOST_SENTINEL_ESI 0x2E512E51
#define VHOST_SENTINEL_EDI 0x3ED13ED1
#define VHOST_SENTINEL_EBP 0x4EB04EB0

struct VhostCallRecord {
  std::uint32_t esp_before;  // 0
  std::uint32_t esp_after;   // 4
  std::uint32_t ebx;         // 8
  std::uint32_t esi;         // 12
  std::uint32_t edi;         // 16
  std::uint32_t ebp;         // 20
  std::uint32_t eflags;      // 24
  std::uint16_t cw_before;   // 28
  std::uint16_t cw_after;    // 30
};
static_assert(sizeof(VhostCallRecord) == 32);

extern "C" {
__attribute__((used)) VhostCallRecord vhost_call_record;

// cdecl: (code address, argument count, arguments); returns eax of the callee.
__attribute__((naked)) std::uint32_t vhost_checked_call(const void*, std::uint32_t,
                                                        const std::uint32_t*) {
  asm volatile(
      "pushl %ebp\n\t"
      "pushl %ebx\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "movl 20(%esp), %eax\n\t"
      "movl 24(%esp), %ecx\n\t"
      "movl 28(%esp), %edx\n\t"
      "movl %esp, _vhost_call_record\n\t"
      "1:\n\t"
      "testl %ecx, %ecx\n\t"
      "jz 2f\n\t"
      "decl %ecx\n\t"
      "pushl (%edx,%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "fnstcw _vhost_call_record+28\n\t"
      "movl $" VHOST_STR(VHOST_SENTINEL_EBX) ", %ebx\n\t"
      "movl $" VHOST_STR(VHOST_SENTINEL_ESI) ", %esi\n\t"
      "movl $" VHOST_STR(VHOST_SENTINEL_EDI) ", %edi\n\t"
      "movl $" VHOST_STR(VHOST_SENTINEL_EBP) ", %ebp\n\t"
      "call *%eax\n\t"
      "movl %esp, _vhost_call_record+4\n\t"
      "movl %ebx, _vhost_call_record+8\n\t"
      "movl %esi, _vhost_call_record+12\n\t"
      "movl %edi, _vhost_call_record+16\n\t"
      "movl %ebp, _vhost_call_record+20\n\t"
      "fnstcw _vhost_call_record+30\n\t"
      "movl _vhost_call_record, %esp\n\t"
      "pushfl\n\t"
      "popl _vhost_call_record+24\n\t"
      "cld\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebx\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}
}  // extern "C"

namespace {

enum ExitCode : int {
  kOk = 0,
  kUsage = 2,
  kPluginLoad = 3,
  kExportMissing = 4,
  kFileFailed = 5,
  kBadResult = 10,
  kResultRecordChanged = 11,
  kParamBlockChanged = 12,
  kStackUnbalanced = 13,
  kRegisterClobbered = 14,
  kControlWordChanged = 15,
  kDirectionFlagSet = 16,
  kVersionRecordBad = 17,
  kInfoBlockChanged = 18,
  kNoInfoBlock = 19,
  kBenchSetup = 20,
};

constexpr std::uint32_t kExpectedResult = 21;
constexpr std::size_t kResultRecordSize = 512;
constexpr std::size_t kParamBlockSize = 2052;
constexpr std::size_t kVersionRecordSize = 516;
constexpr std::size_t kInfoBlockSize = 1024;
constexpr std::size_t kGuardSize = 64;

int g_exit = kOk;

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

[[noreturn]] void Usage(const char* format, const char* what) {
  std::fputs("vhost: usage: ", stderr);
  std::fprintf(stderr, format, what);
  std::fputs("\nvhost: result none\n", stderr);
  std::exit(kUsage);
}

// ---------------------------------------------------------------------------
// Command line.

struct Options {
  std::string plugin;
  std::optional<std::string> hostlib, drives, mode, legend, result, echo1, echo2;
  bool hex_texts = false;
  bool strict_texts = false;
  std::int32_t frame = kVhostFrameCp437;
  std::optional<std::string> frame_hex;
  std::optional<std::uint32_t> value700;
  std::optional<std::uint8_t> fill;
  std::uint32_t unused_arg = 0;
  std::uint32_t misalign = 0;
  std::optional<std::string> raw_param, dump_version, dump_info;
  bool no_version = false;
  bool fpu53 = false;
  std::uint32_t repeat = 1;
  std::vector<std::string> probes;
  std::uint32_t bench = 0;
  std::uint32_t bench_rounds = 5;
  std::optional<std::string> bench_times;
};

std::uint32_t ParseNumber(const char* option, const char* text, std::uint32_t max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || v > max)
    Usage("bad number for %s", option);
  return static_cast<std::uint32_t>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage("%s needs a value", argv[i]);
      return argv[++i];
    };
    if (name == "--plugin") {
      o.plugin = value();
    } else if (name == "--hostlib") {
      o.hostlib = value();
    } else if (name == "--drives") {
      o.drives = value();
    } else if (name == "--mode") {
      o.mode = value();
    } else if (name == "--legend") {
      o.legend = value();
    } else if (name == "--result") {
      o.result = value();
    } else if (name == "--echo1") {
      o.echo1 = value();
    } else if (name == "--echo2") {
      o.echo2 = value();
    } else if (name == "--hex-texts") {
      o.hex_texts = true;
    } else if (name == "--strict-texts") {
      o.strict_texts = true;
    } else if (name == "--frame") {
      const std::string_view f = value();
      if (f == "cp437") {
        o.frame = kVhostFrameCp437;
      } else if (f == "letters") {
        o.frame = kVhostFrameLetters;
      } else if (f == "bytes") {
        o.frame = kVhostFrameBytes;
      } else {
        Usage("unknown frame table %s (cp437, letters, bytes)", argv[i]);
      }
    } else if (name == "--frame-hex") {
      o.frame_hex = value();
    } else if (name == "--value700") {
      o.value700 = ParseNumber(argv[i], value(), 0xFFFFFFFFu);
    } else if (name == "--fill") {
      o.fill = static_cast<std::uint8_t>(ParseNumber(argv[i], value(), 0xFF));
    } else if (name == "--unused-arg") {
      o.unused_arg = ParseNumber(argv[i], value(), 0xFFFFFFFFu);
    } else if (name == "--misalign") {
      o.misalign = ParseNumber(argv[i], value(), 15);
    } else if (name == "--raw-param") {
      o.raw_param = value();
    } else if (name == "--dump-version") {
      o.dump_version = value();
    } else if (name == "--dump-info") {
      o.dump_info = value();
    } else if (name == "--no-version") {
      o.no_version = true;
    } else if (name == "--fpu53") {
      o.fpu53 = true;
    } else if (name == "--repeat") {
      o.repeat = ParseNumber(argv[i], value(), 100000);
      if (o.repeat == 0) Usage("%s must be at least 1", "--repeat");
    } else if (name == "--probe") {
      o.probes.emplace_back(value());
    } else if (name == "--bench") {
      o.bench = ParseNumber(argv[i], value(), 10000000);
      if (o.bench == 0) Usage("%s must be at least 1", "--bench");
    } else if (name == "--bench-rounds") {
      o.bench_rounds = ParseNumber(argv[i], value(), 10000000);
      if (o.bench_rounds == 0) Usage("%s must be at least 1", "--bench-rounds");
    } else if (name == "--bench-times") {
      o.bench_times = value();
    } else {
      Usage("unknown option %s", argv[i]);
    }
  }
  if (o.plugin.empty() && o.probes.empty()) Usage("%s is required", "--plugin");
  if (o.hex_texts) {
    for (auto* text : {&o.hostlib, &o.drives, &o.mode, &o.legend, &o.result, &o.echo1, &o.echo2}) {
      if (!*text) continue;
      auto bytes = FromHex(**text);
      if (!bytes) Usage("not hex digits: %s", (*text)->c_str());
      **text = *bytes;
    }
  }
  return o;
}

// ---------------------------------------------------------------------------
// Records in guarded buffers: guard bytes of a fixed pattern lie before and
// after each record, so a write just outside it shows as well.

class GuardedRecord {
 public:
  GuardedRecord(const char* name, std::size_t size, std::size_t misalign)
      : name_(name),
        size_(size),
        offset_(kGuardSize + misalign),
        bytes_(offset_ + size + kGuardSize) {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
  }
  std::uint8_t* data() { return bytes_.data() + offset_; }
  std::size_t size() const { return size_; }
  void Snapshot() { copy_ = bytes_; }

  // Reports the first changed byte and the number of changed bytes.
  bool Unchanged(int code, const char* after, std::uint32_t call) const {
    std::size_t changed = 0, first = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (bytes_[i] == copy_[i]) continue;
      if (changed++ == 0) first = i;
    }
    if (changed == 0) return true;
    const long where = static_cast<long>(first) - static_cast<long>(offset_);
    const char* region = where < 0                                  ? "guard before the record"
                         : static_cast<std::size_t>(where) >= size_ ? "guard after the record"
                                                                    : "record";
    Fail(code, "%s changed by %s (call %u): %u byte(s), first at offset %ld (%s): 0x%02X -> 0x%02X",
         name_, after, call, static_cast<unsigned>(changed), where, region, copy_[first],
         bytes_[first]);
    return false;
  }

 private:
  const char* name_;
  std::size_t size_;
  std::size_t offset_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> copy_;
};

// A counted string field of 256 bytes: the length byte, the text, and the
// slack behind it set to the fill byte.
void PutText(std::uint8_t* field, const char* what, std::string text, std::uint8_t fill,
             bool strict) {
  if (text.size() > 255) {
    if (strict) Usage("text for %s is longer than 255 bytes", what);
    Note("text for %s cut from %u to 255 bytes", what, static_cast<unsigned>(text.size()));
    text.resize(255);
  }
  field[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(field + 1, text.data(), text.size());
  std::memset(field + 1 + text.size(), fill, 255 - text.size());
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

std::string DefaultHostLibrary() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s(path, n);
  const std::size_t slash = s.find_last_of("\\/");
  s.resize(slash == std::string::npos ? 0 : slash + 1);
  return s + "vhostlib.dll";
}

// ---------------------------------------------------------------------------
// The x87 control word and the checks on a finished call.

std::uint16_t ReadControlWord() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void WriteControlWord(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

std::uint32_t CheckedCall(const void* fn, const char* what, std::uint32_t call,
                          std::vector<std::uint32_t> args) {
  const std::uint32_t result =
      vhost_checked_call(fn, static_cast<std::uint32_t>(args.size()), args.data());
  const VhostCallRecord r = vhost_call_record;
  if (r.esp_after != r.esp_before) {
    const long moved = static_cast<long>(r.esp_after) - static_cast<long>(r.esp_before);
    Fail(kStackUnbalanced,
         "stack pointer after %s (call %u) is off by %ld bytes: the callee removed %ld bytes of "
         "arguments instead of %u",
         what, call, moved, static_cast<long>(4 * args.size()) + moved,
         static_cast<unsigned>(4 * args.size()));
  }
  const struct {
    const char* name;
    std::uint32_t seen, expected;
  } regs[] = {{"ebx", r.ebx, VHOST_SENTINEL_EBX},
              {"esi", r.esi, VHOST_SENTINEL_ESI},
              {"edi", r.edi, VHOST_SENTINEL_EDI},
              {"ebp", r.ebp, VHOST_SENTINEL_EBP}};
  for (const auto& reg : regs) {
    if (reg.seen != reg.expected)
      Fail(kRegisterClobbered, "%s not preserved by %s (call %u): 0x%08X -> 0x%08X", reg.name, what,
           call, static_cast<unsigned>(reg.expected), static_cast<unsigned>(reg.seen));
  }
  if (r.cw_after != r.cw_before)
    Fail(kControlWordChanged, "x87 control word changed by %s (call %u): 0x%04X -> 0x%04X", what,
         call, r.cw_before, r.cw_after);
  if ((r.eflags & 0x400u) != 0)
    Fail(kDirectionFlagSet, "direction flag set on return from %s (call %u)", what, call);
  return result;
}

// ---------------------------------------------------------------------------
// --probe: the three drive queries as the plug-in makes them (250-byte buffers).

void Probe(const std::string& root) {
  const UINT type = GetDriveTypeA(root.c_str());
  char label[250] = {}, fs[250] = {};
  DWORD serial = 0, component = 0, flags = 0;
  std::string line = "probe " + root + " type=" + std::to_string(type);
  char buffer[160];
  if (GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, &component, &flags, fs,
                            sizeof fs)) {
    std::snprintf(buffer, sizeof buffer, " volume=ok serial=%08lX fs=%s label_len=%u label=",
                  static_cast<unsigned long>(serial), fs,
                  static_cast<unsigned>(std::strlen(label)));
    line += buffer;
    line += label;
  } else {
    line += " volume=failed error=" + std::to_string(GetLastError());
  }
  DWORD spc = 0, bps = 0, free_clusters = 0, total_clusters = 0;
  if (GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &free_clusters, &total_clusters)) {
    std::snprintf(
        buffer, sizeof buffer, " free=ok spc=%lu bps=%lu freeclusters=%lu totalclusters=%lu",
        static_cast<unsigned long>(spc), static_cast<unsigned long>(bps),
        static_cast<unsigned long>(free_clusters), static_cast<unsigned long>(total_clusters));
    line += buffer;
  } else {
    line += " free=failed error=" + std::to_string(GetLastError());
  }
  Note("%s", line.c_str());
}

// ---------------------------------------------------------------------------
// --bench: the plug-in against the floor of Windows calls its run requires.

using PlugInMainFn = std::uint32_t(__stdcall*)(const void*, std::uint32_t, const void*);
using HostInfoFn = std::uint32_t(__stdcall*)(const std::uint8_t*);
using HostCharsFn = void(__stdcall*)(const std::uint8_t**);
using HostCaptionFn = void(__stdcall*)(HANDLE, const std::uint8_t*);

constexpr char kHistoryFile[] = "savedrv.qdx";
constexpr std::size_t kHistoryRecord = 9;
constexpr std::uint32_t kTailSize = 128;
constexpr DWORD kQueryBuffer = 250;

struct FloorSection {
  std::uint8_t caption[256];       // counted, as the plug-in hands it to the host
  std::vector<std::uint8_t> text;  // what the plug-in appended after the caption
  bool reads_history;
};

struct Floor {
  std::string hostlib;
  std::string result;
  std::vector<std::string> roots;
  std::vector<FloorSection> sections;
  std::vector<std::uint8_t> history;
  std::uint32_t drives = 0;
  std::uint8_t info[kInfoBlockSize] = {};
  std::uint8_t frame[25] = {};
  std::string lines[4];
  HANDLE out = nullptr;
};

// The drive list cut as the plug-in cuts it: a backslash behind every piece
// but the last, at most 40 pieces.
std::vector<std::string> DriveEntries(const std::string& list) {
  std::vector<std::string> roots;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string piece =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma != std::string::npos && (piece.empty() || piece.back() != '\\')) piece += '\\';
    if (roots.size() < 40) roots.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return roots;
}

void FloorLine(const Floor& f, int k) {
  DWORD n = 0;
  WriteFile(f.out, f.lines[k].data(), static_cast<DWORD>(f.lines[k].size()), &n, nullptr);
}

void FloorRun(Floor& f) {
  for (int k = 0; k < 3; ++k) FloorLine(f, k);
  const HMODULE module = LoadLibraryA(f.hostlib.c_str());
  HostCaptionFn caption = nullptr;
  if (module != nullptr) {
    const auto info = reinterpret_cast<HostInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "SetDllPluginNfo")));
    if (info != nullptr) info(f.info);
    const auto chars = reinterpret_cast<HostCharsFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "SetCharsCh")));
    const std::uint8_t* table = nullptr;
    if (chars != nullptr) chars(&table);
    if (table != nullptr) std::memcpy(f.frame, table, sizeof f.frame);
    caption = reinterpret_cast<HostCaptionFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "WritePluginCaption")));
  }

  for (const auto& root : f.roots) {
    if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED) continue;
    char label[kQueryBuffer], fs[kQueryBuffer];
    DWORD serial = 0, component = 0, flags = 0;
    if (!GetVolumeInformationA(root.c_str(), label, kQueryBuffer, &serial, &component, &flags, fs,
                               kQueryBuffer))
      continue;
    DWORD spc = 0, bps = 0, free_clusters = 0, total_clusters = 0;
    GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &free_clusters, &total_clusters);
  }

  for (const auto& s : f.sections) {
    HANDLE file = CreateFileA(f.result.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    SetFilePointer(file, 0, nullptr, FILE_END);
    if (caption != nullptr) caption(file, s.caption);
    CloseHandle(file);

    file = CreateFileA(f.result.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    const DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
    const DWORD tail = size < kTailSize ? size : kTailSize;
    if (tail != 0) {
      std::uint8_t bytes[kTailSize];
      DWORD got = 0;
      SetFilePointer(file, -static_cast<LONG>(tail), nullptr, FILE_END);
      ReadFile(file, bytes, tail, &got, nullptr);
    }
    if (s.reads_history) {
      const HANDLE history = CreateFileA(kHistoryFile, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (history != INVALID_HANDLE_VALUE) {
        for (std::uint32_t d = 0; d < f.drives; ++d) {
          std::uint8_t record[kHistoryRecord];
          DWORD got = 0;
          ReadFile(history, record, sizeof record, &got, nullptr);
        }
        CloseHandle(history);
      }
    }
    DWORD written = 0;
    WriteFile(file, s.text.data(), static_cast<DWORD>(s.text.size()), &written, nullptr);
    CloseHandle(file);
  }

  const HANDLE history =
      CreateFileA(kHistoryFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (history != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(history, f.history.data(), static_cast<DWORD>(f.history.size()), &written, nullptr);
    CloseHandle(history);
  }
  if (module != nullptr) FreeLibrary(module);
  FloorLine(f, 3);
}

// The result file as the bench found it, put back before every timed run.
bool RestoreFile(const std::string& path, const std::vector<std::uint8_t>& content) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      content.empty() ||
      (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
       written == content.size());
  return CloseHandle(file) && ok;
}

// Splits what one run appended to the result file at the caption lines the
// host wrote: "Disk size statistics" opens the size statistics, "Disk
// information" the disk information, in that order.
bool LearnSections(const std::vector<std::uint8_t>& appended, Floor& f) {
  static const char* const kCaptions[] = {"Disk size statistics", "Disk information"};
  const std::string text(appended.begin(), appended.end());
  std::vector<std::pair<std::size_t, int>> starts;  // offset of a caption line, which
  std::size_t from = 0;
  for (int c = 0; c < 2; ++c) {
    const std::string line = std::string(kCaptions[c]) + "\r\n";
    for (std::size_t at = text.find(line, from); at != std::string::npos;
         at = text.find(line, at + 1)) {
      if (at == 0 || (at >= 2 && text.compare(at - 2, 2, "\r\n") == 0)) {
        starts.emplace_back(at, c);
        from = at + line.size();
        break;
      }
    }
  }
  if (starts.empty() || starts.front().first != 0) return starts.empty() && appended.empty();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto [at, c] = starts[i];
    const std::size_t n = std::strlen(kCaptions[c]);
    const std::size_t begin = at + n + 2;
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : text.size();
    FloorSection s{};
    s.caption[0] = static_cast<std::uint8_t>(n);
    std::memcpy(s.caption + 1, kCaptions[c], n);
    s.text.assign(appended.begin() + static_cast<long>(begin),
                  appended.begin() + static_cast<long>(end));
    s.reads_history = c == 0;
    f.sections.push_back(std::move(s));
  }
  return true;
}

std::uint64_t Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<std::uint64_t>(t.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Bench(const Options& o, const void* main_func, std::uint16_t call_cw, std::uint8_t* rr,
           std::uint8_t* pb, VhostReceivedInfoFn received_info) {
  Floor f;
  f.result = FieldText(rr + 256);
  f.hostlib = FieldText(pb + 0x704);
  f.roots = DriveEntries(FieldText(pb + 0x000));
  f.out = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* const texts[4] = {"Starting", "Disk Statistic Plugin for Orvane 2.7",
                                "Free space survey of the fixed drives", "Done"};
  for (int k = 0; k < 4; ++k) f.lines[k] = std::string("VORNALIS : ") + texts[k] + "\r\n";

  std::vector<std::uint8_t> baseline;
  if (!ReadWholeFile(f.result, baseline)) {
    Fail(kBenchSetup, "--bench: cannot read the result file %s", f.result.c_str());
    return;
  }
  const auto plugin = reinterpret_cast<PlugInMainFn>(const_cast<void*>(main_func));
  auto call_plugin = [&] { return plugin(rr, o.unused_arg, pb); };

  // The untimed run that the floor learns from.
  WriteControlWord(call_cw);
  std::vector<std::uint8_t> after;
  if (!RestoreFile(f.result, baseline) || call_plugin() != kExpectedResult ||
      !ReadWholeFile(f.result, after) || !ReadWholeFile(kHistoryFile, f.history)) {
    Fail(kBenchSetup, "--bench: the untimed run failed, or left no result file or no %s",
         kHistoryFile);
    return;
  }
  f.drives = static_cast<std::uint32_t>(f.history.size() / kHistoryRecord);
  if (after.size() < baseline.size() || f.drives == 0 ||
      f.history.size() != f.drives * kHistoryRecord ||
      !LearnSections(std::vector<std::uint8_t>(after.begin() + static_cast<long>(baseline.size()),
                                               after.end()),
                     f)) {
    Fail(kBenchSetup,
         "--bench: the untimed run appended %ld bytes and left %u bytes of history; "
         "its sections are not recognised",
         static_cast<long>(after.size()) - static_cast<long>(baseline.size()),
         static_cast<unsigned>(f.history.size()));
    return;
  }
  if (received_info != nullptr && received_info() != nullptr)
    std::memcpy(f.info, received_info(), kInfoBlockSize);
  std::string shape;
  for (const auto& s : f.sections)
    shape += " " + std::string(reinterpret_cast<const char*>(s.caption + 1), s.caption[0]) + ": " +
             std::to_string(s.text.size()) + " bytes;";
  Note("bench: %u drive entries, %u drives surveyed, result file of %u bytes at the start;%s",
       static_cast<unsigned>(f.roots.size()), static_cast<unsigned>(f.drives),
       static_cast<unsigned>(baseline.size()), shape.c_str());

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const double us_per_tick = 1e6 / static_cast<double>(frequency.QuadPart);
  const std::uint32_t rounds = o.bench_rounds < o.bench ? o.bench_rounds : o.bench;
  std::vector<double> plugin_us, floor_us;
  std::uint32_t bad_results = 0, restore_failures = 0;
  struct Timed {
    bool of_plugin;
    std::uint32_t round;
    std::uint64_t ticks;
  };
  std::vector<Timed> times;
  if (o.bench_times) times.reserve(static_cast<std::size_t>(o.bench) * 2);
  std::uint32_t round = 0;

  auto batch = [&](bool of_plugin, std::uint32_t runs) {
    std::uint64_t ticks = 0;
    for (std::uint32_t r = 0; r < runs; ++r) {
      if (!RestoreFile(f.result, baseline)) ++restore_failures;
      WriteControlWord(call_cw);
      const std::uint64_t t0 = Ticks();
      if (of_plugin) {
        if (call_plugin() != kExpectedResult) ++bad_results;
      } else {
        FloorRun(f);
      }
      const std::uint64_t t = Ticks() - t0;
      ticks += t;
      if (o.bench_times) times.push_back({of_plugin, round, t});
    }
    return static_cast<double>(ticks) * us_per_tick / runs;
  };
  for (round = 0; round < rounds; ++round) {
    const std::uint32_t runs = o.bench / rounds + (round < o.bench % rounds ? 1 : 0);
    // The order within a round alternates too, so a drift of the machine
    // falls on both modes alike.
    double p, q;
    if (round % 2 == 0) {
      p = batch(true, runs);
      q = batch(false, runs);
    } else {
      q = batch(false, runs);
      p = batch(true, runs);
    }
    plugin_us.push_back(p);
    floor_us.push_back(q);
    Note("bench: round %u, %u runs each: plugin %.1f us/run, floor %.1f us/run", round + 1,
         static_cast<unsigned>(runs), p, q);
  }
  // Leave the file as one plug-in run leaves it.
  RestoreFile(f.result, baseline);
  WriteControlWord(call_cw);
  if (call_plugin() != kExpectedResult) ++bad_results;

  if (o.bench_times) {
    std::string lines;
    char line[64];
    for (const auto& t : times) {
      std::snprintf(line, sizeof line, "%s %u %.2f\n", t.of_plugin ? "plugin" : "floor",
                    static_cast<unsigned>(t.round + 1), static_cast<double>(t.ticks) * us_per_tick);
      lines += line;
    }
    if (!WriteWholeFile(*o.bench_times, lines.data(), lines.size()))
      Fail(kFileFailed, "cannot write --bench-times %s", o.bench_times->c_str());
  }
  if (bad_results != 0)
    Fail(kBadResult, "--bench: MainPlugInFunc returned something other than %u in %u timed call(s)",
         static_cast<unsigned>(kExpectedResult), static_cast<unsigned>(bad_results));
  if (restore_failures != 0)
    Fail(kBenchSetup, "--bench: the result file could not be put back %u time(s)",
         static_cast<unsigned>(restore_failures));
  const double p = Median(plugin_us), q = Median(floor_us);
  Note(
      "bench plugin %.1f us/run, floor %.1f us/run, ratio %.3f, N %u, drives %u (medians of %u "
      "rounds)",
      p, q, q > 0 ? p / q : 0.0, static_cast<unsigned>(o.bench), static_cast<unsigned>(f.drives),
      static_cast<unsigned>(rounds));
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const Options o = ParseOptions(argc, argv);
  if (!o.probes.empty()) {
    for (const auto& root : o.probes) Probe(root);
    if (o.plugin.empty()) {
      Note("result none");
      return kOk;
    }
  }

  const std::uint8_t fill = o.fill.value_or(0);
  GuardedRecord result_record("ResultFileRecord", kResultRecordSize, o.misalign);
  GuardedRecord param_block("PluginParamBlock", kParamBlockSize, o.misalign);
  std::uint8_t* const rr = result_record.data();
  std::uint8_t* const pb = param_block.data();

  std::memset(rr, fill, 256);
  PutText(rr + 256, "--result", o.result.value_or("result.txt"), fill, o.strict_texts);

  // In raw mode the file decides every byte that no option names.
  const bool raw = o.raw_param.has_value();
  if (raw) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(*o.raw_param, bytes) || bytes.size() != kParamBlockSize) {
      Note("--raw-param %s: cannot read exactly %u bytes", o.raw_param->c_str(),
           static_cast<unsigned>(kParamBlockSize));
      Note("result none");
      return kFileFailed;
    }
    std::memcpy(pb, bytes.data(), kParamBlockSize);
    if (o.fill) std::memset(pb + 0x300, fill, 0x200);
  } else {
    std::memset(pb + 0x300, fill, 0x200);
  }
  const struct {
    std::size_t offset;
    const char* option;
    const std::optional<std::string>& given;
    std::string fallback;
    // clang-format off
  } texts[] = {
      {0x000, "--drives", o.drives, "C:\\"},     {0x100, "--mode", o.mode, "2"},
      {0x200, "--legend", o.legend, "1"},        {0x500, "--echo2", o.echo2, ""},
      {0x600, "--echo1", o.echo1, ""},           {0x704, "--hostlib", o.hostlib, DefaultHostLibrary()},
  };
  // clang-format on
  for (const auto& t : texts) {
    if (t.given) {
      PutText(pb + t.offset, t.option, *t.given, fill, o.strict_texts);
    } else if (!raw) {
      PutText(pb + t.offset, t.option, t.fallback, fill, o.strict_texts);
    }
  }
  if (o.value700 || !raw) {
    const std::uint32_t v = o.value700.value_or(0);
    for (int i = 0; i < 4; ++i) pb[0x700 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  // The host library first, so that the plug-in's LoadLibraryA of the same
  // path finds this instance, configured as asked.
  const std::string hostlib_path = FieldText(pb + 0x704);
  HMODULE hostlib = LoadLibraryA(hostlib_path.c_str());
  VhostReceivedInfoFn received_info = nullptr, received_info_address = nullptr;
  VhostCountsFn counts = nullptr;
  if (hostlib == nullptr) {
    Note("host library %s not loaded (error %lu); the plug-in will not find it either",
         hostlib_path.c_str(), GetLastError());
  } else {
    auto select = reinterpret_cast<VhostSelectFrameFn>(
        reinterpret_cast<void*>(GetProcAddress(hostlib, "VhostSelectFrame")));
    auto set_bytes = reinterpret_cast<VhostSetFrameBytesFn>(
        reinterpret_cast<void*>(GetProcAddress(hostlib, "VhostSetFrameBytes")));
    received_info = reinterpret_cast<VhostReceivedInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(hostlib, "VhostReceivedInfo")));
    received_info_address = reinterpret_cast<VhostReceivedInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(hostlib, "VhostReceivedInfoAddress")));
    counts = reinterpret_cast<VhostCountsFn>(
        reinterpret_cast<void*>(GetProcAddress(hostlib, "VhostCounts")));
    if (select == nullptr || set_bytes == nullptr) {
      Note("host library %s is not the reference one: frame table and info block unknown",
           hostlib_path.c_str());
    } else if (o.frame_hex) {
      const auto chars = FromHex(*o.frame_hex);
      if (!chars || chars->size() != 25)
        Usage("--frame-hex needs 50 hex digits, not %s", o.frame_hex->c_str());
      set_bytes(reinterpret_cast<const std::uint8_t*>(chars->data()));
    } else {
      select(o.frame);
    }
  }

  HMODULE plugin = LoadLibraryA(o.plugin.c_str());
  if (plugin == nullptr) {
    Note("cannot load the plug-in %s (error %lu)", o.plugin.c_str(), GetLastError());
    Note("result none");
    return kPluginLoad;
  }
  const void* main_func = reinterpret_cast<const void*>(GetProcAddress(plugin, "MainPlugInFunc"));
  const void* version_func =
      reinterpret_cast<const void*>(GetProcAddress(plugin, "GetDLLVersionInfo"));
  if (main_func == nullptr || (version_func == nullptr && !o.no_version)) {
    Note("the plug-in lacks %s", main_func == nullptr ? "MainPlugInFunc" : "GetDLLVersionInfo");
    Note("result none");
    return kExportMissing;
  }

  const std::uint16_t host_cw = ReadControlWord();
  const std::uint16_t call_cw =
      o.fpu53 ? static_cast<std::uint16_t>((host_cw & ~0x0300u) | 0x0200u) : host_cw;
  WriteControlWord(call_cw);

  std::uint8_t version_copy[kVersionRecordSize];
  const std::uint8_t* version = nullptr;
  if (!o.no_version) {
    version = reinterpret_cast<const std::uint8_t*>(
        CheckedCall(version_func, "GetDLLVersionInfo", 1, {}));
    if (version == nullptr) {
      Fail(kVersionRecordBad, "GetDLLVersionInfo returned a null address");
    } else {
      std::memcpy(version_copy, version, sizeof version_copy);
      if (o.dump_version && !WriteWholeFile(*o.dump_version, version_copy, sizeof version_copy))
        Fail(kFileFailed, "cannot write --dump-version %s", o.dump_version->c_str());
    }
  }

  std::optional<std::uint32_t> last_result;
  for (std::uint32_t call = 1; call <= o.repeat; ++call) {
    result_record.Snapshot();
    param_block.Snapshot();
    WriteControlWord(call_cw);
    const std::uint32_t result =
        CheckedCall(main_func, "MainPlugInFunc", call,
                    {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(rr)), o.unused_arg,
                     static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pb))});
    last_result = result;
    if (result != kExpectedResult)
      Fail(kBadResult, "MainPlugInFunc returned %u (call %u), not %u",
           static_cast<unsigned>(result), call, static_cast<unsigned>(kExpectedResult));
    result_record.Unchanged(kResultRecordChanged, "MainPlugInFunc", call);
    param_block.Unchanged(kParamBlockChanged, "MainPlugInFunc", call);
    // The plug-in keeps the block it handed over until its next run.
    if (received_info != nullptr && received_info_address != nullptr) {
      const std::uint8_t* copy = received_info();
      const std::uint8_t* handed = received_info_address();
      if (copy != nullptr && handed != nullptr && std::memcmp(copy, handed, kInfoBlockSize) != 0)
        Fail(kInfoBlockChanged, "the info block handed to SetDllPluginNfo changed after call %u",
             call);
    }
  }

  if (o.bench != 0) Bench(o, main_func, call_cw, rr, pb, received_info);

  if (version != nullptr) {
    const auto* again = reinterpret_cast<const std::uint8_t*>(
        CheckedCall(version_func, "GetDLLVersionInfo", 2, {}));
    if (again != version) {
      Fail(kVersionRecordBad, "GetDLLVersionInfo returned %p, then %p",
           static_cast<const void*>(version), static_cast<const void*>(again));
    } else if (std::memcmp(again, version_copy, sizeof version_copy) != 0) {
      Fail(kVersionRecordBad, "the version record changed between the two GetDLLVersionInfo calls");
    }
  }
  WriteControlWord(host_cw);

  if (counts != nullptr) {
    const VhostCallCounts* c = counts();
    Note("host library calls: SetDllPluginNfo %u, SetCharsCh %u, WritePluginCaption %u",
         static_cast<unsigned>(c->SetDllPluginNfo), static_cast<unsigned>(c->SetCharsCh),
         static_cast<unsigned>(c->WritePluginCaption));
  }
  if (o.dump_info) {
    const std::uint8_t* info = received_info != nullptr ? received_info() : nullptr;
    if (info == nullptr) {
      Fail(kNoInfoBlock, "--dump-info: the host library received no info block");
    } else if (!WriteWholeFile(*o.dump_info, info, kInfoBlockSize)) {
      Fail(kFileFailed, "cannot write --dump-info %s", o.dump_info->c_str());
    }
  }

  FreeLibrary(plugin);
  if (hostlib != nullptr) FreeLibrary(hostlib);
  Note("result %u", static_cast<unsigned>(*last_result));
  return g_exit;
}
