// The real Windows services behind the platform.
#pragma once

#include "platform/platform.h"

namespace vornalis {

Platform& Win32Platform();

#if defined(VORNALIS_SEAM_HOOKS)
// Only in the seam suite's build of win32.cpp, never in the DLL's: the next
// drive query or library load looks SetThreadErrorMode and GetErrorMode up
// again, so that the suite can hide them (as Windows XP lacks both and Vista
// the first) and see each fallback.
void LookUpErrorModeFunctionsAgain();
#endif

}  // namespace vornalis
