// vhostlib.dll: the host library of the reference host. The plug-in loads it by
// the path in the parameter block and calls the three host functions; vhost.exe
// loads the same file first, so both see one module instance, and configures
// and inspects it through the Vhost* functions.
//
// One source gives every variant; the build selects one with a define:
//   VHOST_NO_NFO, VHOST_NO_CHARS, VHOST_NO_CAPTION  leave that host function out
//   VHOST_NULL_CHARS                                 SetCharsCh stores a null pointer
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "tests/host/host_library.h"

namespace {

// Each table is followed by marker bytes, so that a plug-in that copies more
// than the 25 frame characters carries the marker into its output.
constexpr std::uint8_t kMarker = 0xFE;
constexpr std::size_t kTableBytes = 64;

// index = 5 * piece + line; pieces: left edge, horizontal, column joint, (none),
// right edge; lines: top, text, rule, (none), bottom. The unused line 3 holds a
// double rule and the unused piece 3 holds '+', so every byte is printable.
constexpr std::uint8_t kCp437[25] = {
    0xC9, 0xBA, 0xC7, 0xCC, 0xC8,  // left edge:    ╔ ║ ╟ ╠ ╚
    0xCD, 0x20, 0xC4, 0xCD, 0xCD,  // horizontal:   ═ (blank) ─ ═ ═
    0xD1, 0xB3, 0xC5, 0xD8, 0xCF,  // column joint: ╤ │ ┼ ╪ ╧
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B,  // unused:       + + + + +
    0xBB, 0xBA, 0xB6, 0xB9, 0xBC,  // right edge:   ╗ ║ ╢ ╣ ╝
};

struct FrameTable {
  std::uint8_t bytes[kTableBytes];
};

constexpr FrameTable MakeTable(const std::uint8_t* chars) {
  FrameTable t{};
  for (std::size_t i = 0; i < kTableBytes; ++i) t.bytes[i] = i < 25 ? chars[i] : kMarker;
  return t;
}

// Until vhost.exe picks a table, the plug-in sees the code page 437 set.
FrameTable g_table = MakeTable(kCp437);
std::uint8_t g_info_copy[1024];
const std::uint8_t* g_info_address = nullptr;
VhostCallCounts g_counts = {};

void SelectFrame(std::int32_t frame) {
  std::uint8_t chars[25];
  switch (frame) {
    case kVhostFrameLetters:
      for (int k = 0; k < 25; ++k) chars[k] = static_cast<std::uint8_t>('A' + k);
      break;
    case kVhostFrameBytes:
      for (int k = 0; k < 25; ++k) chars[k] = static_cast<std::uint8_t>(k + 1);
      break;
    default: std::memcpy(chars, kCp437, sizeof chars); break;
  }
  g_table = MakeTable(chars);
}

}  // namespace

extern "C" {

#ifndef VHOST_NO_NFO
std::uint32_t __stdcall SetDllPluginNfo(const std::uint8_t* info) {
  ++g_counts.SetDllPluginNfo;
  g_info_address = info;
  if (info != nullptr) std::memcpy(g_info_copy, info, sizeof g_info_copy);
  return 1;
}
#endif

#ifndef VHOST_NO_CHARS
void __stdcall SetCharsCh(const std::uint8_t** var) {
  ++g_counts.SetCharsCh;
#ifdef VHOST_NULL_CHARS
  *var = nullptr;
#else
  *var = g_table.bytes;
#endif
}
#endif

#ifndef VHOST_NO_CAPTION
// The caption's text and a line end, written where the handle stands.
void __stdcall WritePluginCaption(HANDLE file, const std::uint8_t* caption) {
  ++g_counts.WritePluginCaption;
  char line[257];
  const std::size_t n = caption[0];
  std::memcpy(line, caption + 1, n);
  line[n] = '\r';
  line[n + 1] = '\n';
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(n + 2), &written, nullptr);
}
#endif

void __stdcall VhostSelectFrame(std::int32_t frame) { SelectFrame(frame); }

void __stdcall VhostSetFrameBytes(const std::uint8_t* chars) { g_table = MakeTable(chars); }

const std::uint8_t* __stdcall VhostReceivedInfo() {
  return g_counts.SetDllPluginNfo != 0 ? g_info_copy : nullptr;
}

const std::uint8_t* __stdcall VhostReceivedInfoAddress() { return g_info_address; }

const VhostCallCounts* __stdcall VhostCounts() { return &g_counts; }

}  // extern "C"
