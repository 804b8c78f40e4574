// The three functions that the host library exports to the plug-in, as the
// plug-in calls them: looked up by name once the library is loaded, called
// with the standard calling convention. The shell binds them
// (host_binding.cpp); a report section hands its caption to the third.
#pragma once

#include <cstdint>

#include "base/counted_string.h"
#include "base/records.h"
#include "platform/platform.h"

namespace vornalis {

// Takes the info block; its answer is never looked at.
using SetDllPluginNfoFn = std::uint32_t(VORNALIS_STDCALL*)(PluginInfoBlock* info);
// Stores the address of the host's 25 frame characters where it is told.
using SetCharsChFn = void(VORNALIS_STDCALL*)(const std::uint8_t** charTable);
// Writes the caption line at the file pointer of the handle it is given.
using WritePluginCaptionFn = void(VORNALIS_STDCALL*)(FileHandle file, const Text255* caption);

}  // namespace vornalis
