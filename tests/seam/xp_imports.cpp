// Windows XP for the seam suite, whichever toolchain builds it.
//
// The suite links the toolchain's C++ library (GoogleTest needs it). From
// GCC 13 on, that library's win32 thread support imports GetThreadId and the
// condition-variable functions, which arrived in Windows Vista: a suite built
// with them does not start on XP at all. Here the suite defines those
// imports' addresses itself, so the linker takes these instead of KERNEL32's
// and none of the five is imported. Each one calls KERNEL32's own function
// where it exists (Vista and later) and, on XP, does what the function
// promises with what XP has:
// - GetThreadId: the id of the current thread, or of another through
//   NtQueryInformationThread (ntdll.dll, on every NT);
// - a condition variable may wake its waiter at any time ("spurious
//   wake-ups"), and every waiter checks its condition again on waking: so a
//   sleep that gives up the lock, yields for a millisecond and takes the
//   lock back is a correct if polling wait, and the wakes have nothing to do.
// With an older toolchain nothing refers to these, and they are unused.
#include <windows.h>

namespace {

FARPROC Kernel32(const char* name) {
  return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

template <typename Fn>
Fn Resolve(Fn& cache, bool& looked, const char* name) {
  if (!looked) {
    cache = reinterpret_cast<Fn>(reinterpret_cast<void*>(Kernel32(name)));
    looked = true;
  }
  return cache;
}

using GetThreadIdFn = DWORD(WINAPI*)(HANDLE);
using CondFn = void(WINAPI*)(void*);
using SleepCondFn = BOOL(WINAPI*)(void*, CRITICAL_SECTION*, DWORD);

GetThreadIdFn g_get_thread_id;
CondFn g_init_cond, g_wake_cond, g_wake_all_cond;
SleepCondFn g_sleep_cond;
bool g_looked[5];

DWORD WINAPI XpGetThreadId(HANDLE thread) {
  if (auto real = Resolve(g_get_thread_id, g_looked[0], "GetThreadId")) return real(thread);
  if (thread == GetCurrentThread()) return GetCurrentThreadId();
  struct {
    LONG exit_status;
    void* teb;
    HANDLE process_id, thread_id;
    ULONG_PTR affinity;
    LONG priority, base_priority;
  } info = {};
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  if (query == nullptr ||
      query(thread, 0 /* ThreadBasicInformation */, &info, sizeof info, nullptr) < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.thread_id));
}

void WINAPI XpInitializeConditionVariable(void* cond) {
  if (auto real = Resolve(g_init_cond, g_looked[1], "InitializeConditionVariable")) {
    real(cond);
  } else {
    *static_cast<void**>(cond) = nullptr;
  }
}

void WINAPI XpWakeConditionVariable(void* cond) {
  if (auto real = Resolve(g_wake_cond, g_looked[2], "WakeConditionVariable")) real(cond);
}

void WINAPI XpWakeAllConditionVariable(void* cond) {
  if (auto real = Resolve(g_wake_all_cond, g_looked[3], "WakeAllConditionVariable")) real(cond);
}

BOOL WINAPI XpSleepConditionVariableCS(void* cond, CRITICAL_SECTION* lock, DWORD ms) {
  if (auto real = Resolve(g_sleep_cond, g_looked[4], "SleepConditionVariableCS"))
    return real(cond, lock, ms);
  LeaveCriticalSection(lock);
  Sleep(ms == 0 ? 0 : 1);
  EnterCriticalSection(lock);
  return TRUE;
}

}  // namespace

extern "C" {
GetThreadIdFn xp_imp_get_thread_id __asm__("__imp__GetThreadId@4") = XpGetThreadId;
CondFn xp_imp_init_cond __asm__("__imp__InitializeConditionVariable@4") =
    XpInitializeConditionVariable;
CondFn xp_imp_wake_cond __asm__("__imp__WakeConditionVariable@4") = XpWakeConditionVariable;
CondFn xp_imp_wake_all_cond __asm__("__imp__WakeAllConditionVariable@4") =
    XpWakeAllConditionVariable;
SleepCondFn xp_imp_sleep_cond __asm__("__imp__SleepConditionVariableCS@12") =
    XpSleepConditionVariableCS;
}
