// The error mode that win32.cpp puts around the drive queries and the host
// library's load, decided here from a table of the Windows functions that set
// and read it, so that the decision is built and tested natively with a table
// of stand-ins (tests/unit/error_mode_test.cpp) and in the DLL with the real ones.
//
// A drive that reports itself fixed but has no medium (some card readers and
// hot-swap bays) can make a drive query raise the system's modal error box,
// and so can a host library that is a damaged image when it is loaded; while
// that box is up, the host's run stops. With SEM_FAILCRITICALERRORS "the
// system does not display the critical-error-handler message box. Instead,
// the system sends the error to the calling thread" (SetThreadErrorMode,
// Microsoft Learn): the call fails, and the run reports it as it reports any
// failure. Microsoft calls that mode the best practice "to prevent error mode
// dialogs from hanging the application" (SetErrorMode, Microsoft Learn).
//
// Where the system has SetThreadErrorMode (Windows 7 and later), only the
// calling thread's mode is changed. Where it has not (Windows 2000, XP,
// Vista), the process-wide mode is changed with SetErrorMode instead, for the
// duration of one call. That is the trade-off: for those few milliseconds the
// change is visible to the host's other threads (they too fail critical
// errors rather than show the box), and a mode another thread sets meanwhile
// is overwritten when the old one is put back. Where the process's mode can
// be read (GetErrorMode, "Retrieves the error mode for the current process",
// from Vista on), it is read, and written once with the bit added, so that
// the host's own bits stay set throughout; before Vista the only way to learn
// it is SetErrorMode's answer, which costs a first write of the bit alone.
// Microsoft's "Error Mode" page asks callers to "favor the thread-specific
// versions of these functions since they are less disruptive", which is why
// the process-wide one is used only where no thread-specific one exists; and
// it is never left changed beyond the one call, because the process's mode
// belongs to the host.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vornalis {

inline constexpr std::uint32_t kSemFailCriticalErrors = 0x0001;

// The three functions, typed as Windows declares them (BOOL, DWORD and UINT are
// 32-bit on every Windows this runs on).
struct ErrorModeCalls {
  // SetThreadErrorMode, or null where the system has none.
  int(VORNALIS_STDCALL* SetThreadErrorMode)(std::uint32_t newMode, std::uint32_t* oldMode);
  // SetErrorMode; it cannot fail, and it answers the previous mode.
  std::uint32_t(VORNALIS_STDCALL* SetErrorMode)(std::uint32_t mode);
  // GetErrorMode, or null where the system has none (before Vista); asked
  // only where SetThreadErrorMode is missing.
  std::uint32_t(VORNALIS_STDCALL* GetErrorMode)();
};

// For its lifetime, critical errors fail, and every other bit of the mode in
// force stays as it was (the host's "no GP fault box", "no open-file box");
// then the mode is what it was. The thread's mode where the system has one,
// else the process's.
class CriticalErrorsFailed {
 public:
  explicit CriticalErrorsFailed(const ErrorModeCalls& calls) : Calls_(calls) {
    if (Calls_.SetThreadErrorMode != nullptr) {
      // A failing SetThreadErrorMode changed nothing, so nothing is put back;
      // it fails only for bits it does not know, which these are not. The
      // process's mode is not taken instead: that would reach the host's
      // other threads where the system offered a way not to.
      if (Calls_.SetThreadErrorMode(kSemFailCriticalErrors, &Saved_) == 0) return;
      How_ = How::Thread;
      if ((Saved_ & ~kSemFailCriticalErrors) != 0) {
        Calls_.SetThreadErrorMode(Saved_ | kSemFailCriticalErrors, nullptr);
      }
      return;
    }
    if (Calls_.SetErrorMode == nullptr) return;
    if (Calls_.GetErrorMode != nullptr) {
      // Vista: one write, the host's bits kept in it; none at all where the
      // host fails critical errors already.
      Saved_ = Calls_.GetErrorMode();
      if ((Saved_ & kSemFailCriticalErrors) != 0) return;
      How_ = How::Process;
      Calls_.SetErrorMode(Saved_ | kSemFailCriticalErrors);
      return;
    }
    // Before Vista, SetErrorMode answers only the mode it replaced, so the
    // host's bits are learnt by the first call and put back by the second, a
    // few instructions later: for those instructions alone the host's own
    // bits are off process-wide.
    Saved_ = Calls_.SetErrorMode(kSemFailCriticalErrors);
    How_ = How::Process;
    if ((Saved_ & ~kSemFailCriticalErrors) != 0)
      Calls_.SetErrorMode(Saved_ | kSemFailCriticalErrors);
  }
  ~CriticalErrorsFailed() {
    if (How_ == How::Thread) Calls_.SetThreadErrorMode(Saved_, nullptr);
    if (How_ == How::Process) Calls_.SetErrorMode(Saved_);
  }
  CriticalErrorsFailed(const CriticalErrorsFailed&) = delete;
  CriticalErrorsFailed& operator=(const CriticalErrorsFailed&) = delete;

 private:
  enum class How { Unchanged, Thread, Process };
  const ErrorModeCalls& Calls_;
  How How_ = How::Unchanged;
  std::uint32_t Saved_ = 0;
};

}  // namespace vornalis
