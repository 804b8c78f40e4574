// Records that cross the boundary to the host, byte for byte. Every field is
// made of bytes (alignment 1), so a record may lie at any address the host
// chooses; the offsets are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/counted_string.h"

namespace vornalis {

// What the first argument of MainPlugInFunc points to; only the path is read.
struct ResultFileRecord {
  std::uint8_t Unused[256];
  Text255 ResultFilePath;
};

// What the third argument points to; exactly these 2052 bytes are read.
struct PluginParamBlock {
  Text255 DriveListText;        // 0x000
  Text255 ReportModeText;       // 0x100
  Text255 LegendFlagText;       // 0x200
  std::uint8_t Unused300[512];  // 0x300
  Text255 EchoText2;            // 0x500
  Text255 EchoText1;            // 0x600
  std::uint8_t Value700[4];     // 0x700, never looked at
  Text255 HostLibraryPath;      // 0x704
};

// Handed to the host through SetDllPluginNfo; note that the text at the higher
// offset of the parameter block goes to the lower offset here.
struct PluginInfoBlock {
  Text255 EchoText1;       // 0x000
  Text255 EchoText2;       // 0x100
  std::uint8_t Zero[512];  // 0x200
};

// The constant answer of GetDLLVersionInfo.
struct PluginVersionRecord {
  Text255 VersionText;
  Text255 DescriptionText;
  std::uint8_t PluginCode[4];  // little-endian 32-bit
};

static_assert(sizeof(ResultFileRecord) == 512);
static_assert(offsetof(ResultFileRecord, ResultFilePath) == 256);
static_assert(sizeof(PluginParamBlock) == 2052);
static_assert(offsetof(PluginParamBlock, DriveListText) == 0x000);
static_assert(offsetof(PluginParamBlock, ReportModeText) == 0x100);
static_assert(offsetof(PluginParamBlock, LegendFlagText) == 0x200);
static_assert(offsetof(PluginParamBlock, EchoText2) == 0x500);
static_assert(offsetof(PluginParamBlock, EchoText1) == 0x600);
static_assert(offsetof(PluginParamBlock, Value700) == 0x700);
static_assert(offsetof(PluginParamBlock, HostLibraryPath) == 0x704);
static_assert(sizeof(PluginInfoBlock) == 1024);
static_assert(offsetof(PluginInfoBlock, EchoText1) == 0x000);
static_assert(offsetof(PluginInfoBlock, EchoText2) == 0x100);
static_assert(offsetof(PluginInfoBlock, Zero) == 0x200);
static_assert(sizeof(PluginVersionRecord) == 516);
static_assert(offsetof(PluginVersionRecord, DescriptionText) == 256);
static_assert(offsetof(PluginVersionRecord, PluginCode) == 512);
static_assert(alignof(PluginParamBlock) == 1 && alignof(ResultFileRecord) == 1);

inline constexpr std::uint32_t kRunResult = 21;

}  // namespace vornalis
