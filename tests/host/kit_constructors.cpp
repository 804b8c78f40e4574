// The constructors of the kit's programs and libraries, which link no
// runtime (kit_runtime.cpp says why), and the libraries' entry point. Apart
// from kit_runtime.cpp, so that a library that needs no C library function
// takes nothing else of it (nor its imports).
#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" void (*__CTOR_LIST__[])();

namespace {

constinit bool g_constructed = false;

// The linker lays the constructors out as -1 (or a count), the entries, 0;
// they run from the last to the first, as the toolchain's start-up runs them.
void RunConstructors() {
  if (g_constructed) return;
  g_constructed = true;
  std::size_t n = reinterpret_cast<std::uintptr_t>(__CTOR_LIST__[0]);
  if (n == static_cast<std::size_t>(-1)) {
    n = 0;
    while (__CTOR_LIST__[n + 1] != nullptr) ++n;
  }
  for (std::size_t i = n; i >= 1; --i) __CTOR_LIST__[i]();
}

}  // namespace

// The compiler calls this at the start of main.
extern "C" void __main() { RunConstructors(); }

// The host libraries' entry point (-e _KitLibraryEntry@12): their constructors
// at the process attach, and nothing else.
extern "C" BOOL __stdcall KitLibraryEntry(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) RunConstructors();
  return TRUE;
}
