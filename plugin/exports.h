// The boundary with the host, as functions: the two exports of vornalis.dll
// (vornalis.def gives their names and ordinals) and the three functions that
// the host library exports to the plug-in. Both sides use the standard
// calling convention; entry.cpp includes this, so the compiler holds the
// definitions of the exports to these declarations.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/records.h"

// Runs the plug-in once; always answers kRunResult. The second argument is
// never looked at.
extern "C" std::uint32_t VORNALIS_STDCALL MainPlugInFunc(const vornalis::ResultFileRecord* result,
                                                         std::uint32_t unused,
                                                         const vornalis::PluginParamBlock* params);

// The constant version record, one address for the life of the library.
extern "C" const vornalis::PluginVersionRecord* VORNALIS_STDCALL GetDLLVersionInfo();

namespace vornalis {

// The functions of the host library, looked up by name.
using SetDllPluginNfoFn = std::uint32_t(VORNALIS_STDCALL*)(PluginInfoBlock* info);
using SetCharsChFn = void(VORNALIS_STDCALL*)(const std::uint8_t** charTable);
using WritePluginCaptionFn = void(VORNALIS_STDCALL*)(FileHandle file, const Text255* caption);

}  // namespace vornalis
