#include "base/shared_open.h"

namespace vornalis {

FileHandle OpenFileWaitingOutSharing(Platform& platform, const char* path, std::uint32_t access,
                                     std::uint32_t shareMode, std::uint32_t disposition,
                                     std::uint32_t flags, FileHandle templateFile) {
  for (std::uint32_t wait = 0;; ++wait) {
    const FileHandle file =
        platform.OpenFile(path, access, shareMode, disposition, flags, templateFile);
    // After the last attempt the cause no longer matters, so it is not asked.
    if (file != InvalidFileHandle() || wait == sizeof kSharingWaits / sizeof kSharingWaits[0] ||
        platform.LastError() != kErrorSharingViolation) {
      return file;
    }
    platform.Wait(kSharingWaits[wait]);
  }
}

}  // namespace vornalis
