// The binding to the host library of a run: loading it, handing it the info
// block, taking its frame characters and looking up the caption writer, each
// failure told on the console in one line; and releasing it at the end.
#pragma once

#include <cstdint>

#include "base/frame_chars.h"
#include "base/host_functions.h"
#include "base/records.h"
#include "platform/platform.h"

namespace vornalis {

// What the binding holds of the host library while a run lasts.
struct HostBinding {
  ModuleHandle Module;
  SetDllPluginNfoFn SetDllPluginNfo;
  SetCharsChFn SetCharsCh;
  WritePluginCaptionFn WritePluginCaption;
  // The variable into which SetCharsCh stores the address of the host's table.
  const std::uint8_t* CharTable;
};

// Loads the host library named in the parameter block into `binding`, hands it
// the info block (filled here from the echo texts), copies the frame
// characters into `frame` and looks up WritePluginCaption. Returns false,
// after printing one console line and releasing what was loaded, when the
// library cannot be loaded, lacks one of its three functions or gives no frame
// table: the run cannot go on without them, and no address that the look-up
// did not deliver is ever called.
bool BindHostLibrary(Platform& platform, const PluginParamBlock& params, HostBinding& binding,
                     PluginInfoBlock& info, FrameCharSet& frame);

// FreeLibrary on the module handle of the run; the binding is emptied.
void ReleaseHostLibrary(Platform& platform, HostBinding& binding);

}  // namespace vornalis
