// The error mode around a drive query or the library load, decided from a
// table of the Windows functions that set and read it: here a table of
// stand-ins that keep a thread's and a process's mode and log every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error_mode.h"

namespace vornalis {
namespace {

constexpr std::uint32_t kFail = 0x0001;        // SEM_FAILCRITICALERRORS
constexpr std::uint32_t kNoGpFault = 0x0002;   // SEM_NOGPFAULTERRORBOX
constexpr std::uint32_t kNoOpenFile = 0x8000;  // SEM_NOOPENFILEERRORBOX

struct Modes {
  std::uint32_t thread = 0, process = 0;
  bool threadSetFails = false;
  std::vector<std::string> calls;
};
Modes g_modes;

int VORNALIS_STDCALL StandInSetThreadErrorMode(std::uint32_t mode, std::uint32_t* old) {
  g_modes.calls.push_back("thread " + std::to_string(mode));
  if (g_modes.threadSetFails) return 0;
  if (old != nullptr) *old = g_modes.thread;
  g_modes.thread = mode;
  return 1;
}

std::uint32_t VORNALIS_STDCALL StandInSetErrorMode(std::uint32_t mode) {
  g_modes.calls.push_back("process " + std::to_string(mode));
  const std::uint32_t old = g_modes.process;
  g_modes.process = mode;
  return old;
}

std::uint32_t VORNALIS_STDCALL StandInGetErrorMode() {
  g_modes.calls.push_back("process?");
  return g_modes.process;
}

constexpr ErrorModeCalls kWindows7{&StandInSetThreadErrorMode, &StandInSetErrorMode,
                                   &StandInGetErrorMode};
constexpr ErrorModeCalls kWindowsVista{nullptr, &StandInSetErrorMode, &StandInGetErrorMode};
constexpr ErrorModeCalls kWindowsXp{nullptr, &StandInSetErrorMode, nullptr};

struct Case {
  const char* name;
  const ErrorModeCalls* calls;
  std::uint32_t thread, process;  // the modes before
  bool threadSetFails;
  std::uint32_t threadDuring, processDuring;
  std::vector<std::string> log;  // every call, in order, to the end of the guard
};

TEST(ErrorMode, CriticalErrorsFailForTheCallAndTheModeIsPutBack) {
  const Case cases[] = {
      {"thread mode, nothing set before",
       &kWindows7,
       0,
       kNoGpFault,
       false,
       kFail,
       kNoGpFault,
       {"thread 1", "thread 0"}},
      {"thread mode, the host's own bits kept",
       &kWindows7,
       kNoGpFault | kNoOpenFile,
       0,
       false,
       kFail | kNoGpFault | kNoOpenFile,
       0,
       {"thread 1", "thread 32771", "thread 32770"}},
      {"thread mode, already failing",
       &kWindows7,
       kFail,
       0,
       false,
       kFail,
       0,
       {"thread 1", "thread 1"}},
      // Nothing changed, so nothing is put back; and the process's mode is
      // not taken instead.
      {"thread mode that cannot be set",
       &kWindows7,
       kNoGpFault,
       0,
       true,
       kNoGpFault,
       0,
       {"thread 1"}},
      // Vista: the process's mode read, then written once, the host's bits
      // in every write; a mode that fails critical errors already is left
      // alone.
      {"the process's mode read: nothing set before",
       &kWindowsVista,
       kNoGpFault,
       0,
       false,
       kNoGpFault,
       kFail,
       {"process?", "process 1", "process 0"}},
      {"the process's mode read: the host's own bits kept",
       &kWindowsVista,
       0,
       kNoGpFault | kNoOpenFile,
       false,
       0,
       kFail | kNoGpFault | kNoOpenFile,
       {"process?", "process 32771", "process 32770"}},
      {"the process's mode read: already failing",
       &kWindowsVista,
       0,
       kFail | kNoGpFault,
       false,
       0,
       kFail | kNoGpFault,
       {"process?"}},
      // Before Vista the mode is learnt from a first write of the bit alone.
      {"no thread mode: the process's, nothing set before",
       &kWindowsXp,
       kNoGpFault,
       0,
       false,
       kNoGpFault,
       kFail,
       {"process 1", "process 0"}},
      {"no thread mode: the host's own bits kept",
       &kWindowsXp,
       0,
       kNoGpFault | kNoOpenFile,
       false,
       0,
       kFail | kNoGpFault | kNoOpenFile,
       {"process 1", "process 32771", "process 32770"}},
      {"no thread mode: already failing",
       &kWindowsXp,
       0,
       kFail | kNoGpFault,
       false,
       0,
       kFail | kNoGpFault,
       {"process 1", "process 3", "process 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_modes = {c.thread, c.process, c.threadSetFails, {}};
    {
      const CriticalErrorsFailed quiet(*c.calls);
      EXPECT_EQ(g_modes.thread, c.threadDuring);
      EXPECT_EQ(g_modes.process, c.processDuring);
    }
    EXPECT_EQ(g_modes.thread, c.thread);
    EXPECT_EQ(g_modes.process, c.process);
    EXPECT_EQ(g_modes.calls, c.log);
  }
}

}  // namespace
}  // namespace vornalis
