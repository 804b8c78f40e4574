// The two exports of vornalis.dll. Their names and ordinals come from
// vornalis.def; loading and unloading run only the runtime's own start-up and
// shut-down, and the run state is zero-initialised data, prepared by nothing.
#include <cstdint>

#include "platform/win32.h"
#include "plugin/exports.h"
#include "plugin/records.h"
#include "plugin/run_driver.h"
#include "plugin/run_state.h"
#include "plugin/version_record.h"

namespace {

// Zero-initialised, in .bss: the run fills it from the start.
vornalis::RunState g_state;

}  // namespace

extern "C" std::uint32_t __stdcall MainPlugInFunc(const vornalis::ResultFileRecord* result,
                                                  std::uint32_t /*unused*/,
                                                  const vornalis::PluginParamBlock* params) {
  return vornalis::RunPlugin(vornalis::Win32Platform(), g_state, *result, *params);
}

extern "C" const vornalis::PluginVersionRecord* __stdcall GetDLLVersionInfo() {
  return &vornalis::kPluginVersionRecord;
}

// The seam's abstract base names this in its vtable. The runtime's own version
// brings the whole verbose terminate handler (demangler, printf, unwinder)
// into the DLL for a call that cannot happen; a trap is all it needs.
extern "C" void __cxa_pure_virtual() { __builtin_trap(); }
