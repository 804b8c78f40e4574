// The real Windows services behind the platform.
#pragma once

#include "platform/platform.h"

namespace vornalis {

Platform& Win32Platform();

#if defined(VORNALIS_SEAM_HOOKS)
// Only in the seam suite's build of win32.cpp, never in the DLL's: the next
// drive query or library load looks SetThreadErrorMode up again, so that the
// suite can hide it (as Windows XP and Vista lack it) and see the fallback.
void LookUpErrorModeFunctionsAgain();
#endif

}  // namespace vornalis
