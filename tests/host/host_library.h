// What vhost.exe and vhostlib.dll share besides the three host functions: the
// frame table numbers and the configuration functions, looked up by name.
#pragma once

#include <cstdint>

enum : std::int32_t {
  kVhostFrameCp437 = 0,
  kVhostFrameLetters = 1,
  kVhostFrameBytes = 2,
};

struct VhostCallCounts {
  std::uint32_t SetDllPluginNfo;
  std::uint32_t SetCharsCh;
  std::uint32_t WritePluginCaption;
};

using VhostSelectFrameFn = void(__stdcall*)(std::int32_t frame);
using VhostSetFrameBytesFn = void(__stdcall*)(const std::uint8_t* chars);
using VhostReceivedInfoFn = const std::uint8_t*(__stdcall*)();
using VhostCountsFn = const VhostCallCounts*(__stdcall*)();
