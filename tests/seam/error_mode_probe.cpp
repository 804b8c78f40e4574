// A library for the Win32 build of the seam suite: it notes the loading
// thread's and the process's error mode at the moment the loader runs it, so
// the suite can see the modes that the platform's library load was made under.
#include <windows.h>

namespace {

DWORD g_modeAtLoad = 0xFFFFFFFF;
DWORD g_processModeAtLoad = 0xFFFFFFFF;

}  // namespace

extern "C" __declspec(dllexport) DWORD ModeAtLoad() { return g_modeAtLoad; }
extern "C" __declspec(dllexport) DWORD ProcessModeAtLoad() { return g_processModeAtLoad; }

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Looked up as the plug-in does: it exists from Windows 7 on.
    using GetThreadErrorModeFn = DWORD(WINAPI*)();
    const auto get = reinterpret_cast<GetThreadErrorModeFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadErrorMode")));
    if (get != nullptr) g_modeAtLoad = get();
    // GetErrorMode exists from Vista on; before it, the mode is read by
    // setting it and setting it back.
    const auto getProcess = reinterpret_cast<GetThreadErrorModeFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetErrorMode")));
    if (getProcess != nullptr) {
      g_processModeAtLoad = getProcess();
    } else {
      g_processModeAtLoad = SetErrorMode(0);
      SetErrorMode(g_processModeAtLoad);
    }
  }
  return TRUE;
}
