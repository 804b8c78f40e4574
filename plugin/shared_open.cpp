#include "plugin/shared_open.h"

namespace vornalis {

FileHandle OpenFileWaitingOutSharing(Platform& sys, const char* path, std::uint32_t access,
                                     std::uint32_t shareMode, std::uint32_t disposition,
                                     std::uint32_t flags, FileHandle templateFile) {
  for (std::uint32_t wait = 0;; ++wait) {
    const FileHandle file = sys.OpenFile(path, access, shareMode, disposition, flags, templateFile);
    // After the last attempt the cause no longer matters, so it is not asked.
    if (file != InvalidFileHandle() || wait == sizeof kSharingWaits / sizeof kSharingWaits[0] ||
        sys.LastError() != kErrorSharingViolation) {
      return file;
    }
    sys.Wait(kSharingWaits[wait]);
  }
}

}  // namespace vornalis
