// GoogleTest's hook for local configuration, used by the Windows build of the
// seam cases only. The win32 thread model of this mingw-w64 has no std::mutex
// or std::condition_variable, which GoogleTest's Notification is made of; this
// Notification waits on an atomic flag instead. GoogleTest uses it only to
// start threads of its own, which the seam cases never do.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
