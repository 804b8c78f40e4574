// A library for the Win32 build of the seam suite: it notes the loading
// thread's error mode at the moment the loader runs it, so the suite can see
// the mode that the seam's library load was made under.
#include <windows.h>

namespace {

DWORD g_modeAtLoad = 0xFFFFFFFF;

}  // namespace

extern "C" __declspec(dllexport) DWORD ModeAtLoad() { return g_modeAtLoad; }

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Looked up as the plug-in does: it exists from Windows 7 on.
    using GetThreadErrorModeFn = DWORD(WINAPI*)();
    const auto get = reinterpret_cast<GetThreadErrorModeFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadErrorMode")));
    if (get != nullptr) g_modeAtLoad = get();
  }
  return TRUE;
}
