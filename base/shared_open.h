// Opening a file that another program may hold for a moment.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vornalis {

// The waits between the attempts, in milliseconds: 250 in all, so a run is
// held up by at most about a quarter of a second for each open.
inline constexpr std::uint32_t kSharingWaits[] = {10, 20, 40, 80, 100};

// Platform::OpenFile, tried again after each of the waits above for as long
// as it fails with a sharing violation: a backup, sync or indexing program
// may hold the result file or the history for a moment without sharing it,
// and the section or this run's history would be lost to it. Any other
// failure is not a moment's conflict, and is answered at once. Returns what
// the last attempt returned.
FileHandle OpenFileWaitingOutSharing(Platform& platform, const char* path, std::uint32_t access,
                                     std::uint32_t shareMode, std::uint32_t disposition,
                                     std::uint32_t flags, FileHandle templateFile);

}  // namespace vornalis
