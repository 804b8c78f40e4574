// The real Windows services behind the seam.
#pragma once

#include "platform/platform.h"

namespace vornalis {

Platform& Win32Platform();

}  // namespace vornalis
