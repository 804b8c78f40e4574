// The two exports of vornalis.dll, the host's front door (vornalis.def gives
// their names and ordinals). They use the standard calling convention;
// entry.cpp includes this, so the compiler holds the definitions of the
// exports to these declarations. Only the shell includes it: what the host
// library exports to us is in host_functions.h.
#pragma once

#include <cstdint>

#include "base/records.h"
#include "platform/platform.h"

// Runs the plug-in once; always answers kRunResult. The second argument is
// never looked at.
extern "C" std::uint32_t VORNALIS_STDCALL MainPlugInFunc(const vornalis::ResultFileRecord* result,
                                                         std::uint32_t unused,
                                                         const vornalis::PluginParamBlock* params);

// The constant version record, one address for the life of the library.
extern "C" const vornalis::PluginVersionRecord* VORNALIS_STDCALL GetDLLVersionInfo();
