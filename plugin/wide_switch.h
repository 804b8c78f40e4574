// The wide mode's switch: an environment variable of the host process, read
// once at the start of each run (the wide mode's history file is
// history/wide_history.h).
#pragma once

#include "platform/platform.h"

namespace vornalis {

// Set to exactly "1" for the host process, it turns the wide mode on.
inline constexpr const char* kWideSizesVariable = "VORNALIS_WIDE_SIZES";

// Reads the variable once; any other value, none, or a failed read is the
// 32-bit mode.
bool WideSizesRequested(Platform& platform);

}  // namespace vornalis
