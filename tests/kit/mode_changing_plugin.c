/* A plug-in that leaves the calling thread's error mode changed, which is
   what vhost --keep-error-mode is there to catch. It returns 21 and touches
   neither record, so nothing else in vhost's checks fails. */
#include <windows.h>

typedef BOOL(WINAPI* SetThreadErrorModeFn)(DWORD, DWORD*);

__declspec(dllexport) unsigned __stdcall MainPlugInFunc(void* result_record, unsigned unused,
                                                        void* param_block) {
  (void)result_record;
  (void)unused;
  (void)param_block;
  const SetThreadErrorModeFn set = (SetThreadErrorModeFn)(void*)GetProcAddress(
      GetModuleHandleA("kernel32.dll"), "SetThreadErrorMode");
  DWORD old = 0;
  if (set != NULL) set(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old);
  return 21;
}
