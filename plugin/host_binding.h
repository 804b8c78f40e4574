#pragma once

#include "platform/platform.h"
#include "plugin/exports.h"
#include "plugin/records.h"
#include "plugin/run_state.h"

namespace vornalis {

// Loads the host library named in the parameter block, hands it the info block,
// copies the frame characters and looks up WritePluginCaption. Returns false,
// after printing one console line and releasing what was loaded, when the
// library cannot be loaded, lacks one of its three functions or gives no frame
// table: the run cannot go on without them, and no address that the look-up
// did not deliver is ever called.
bool BindHostLibrary(Platform& sys, RunState& state, const PluginParamBlock& params);

// FreeLibrary on the module handle of the run.
void ReleaseHostLibrary(Platform& sys, RunState& state);

}  // namespace vornalis
