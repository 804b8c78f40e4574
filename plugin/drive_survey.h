// The survey of the drives: each entry of the drive list asked for its type,
// then for its volume information and its free space, and kept in the drive
// table when it is a fixed drive that answers both; a failed volume or
// free-space query is told on the console in one line. In the wide mode a
// kept drive is asked for its byte counts as well (GetDiskFreeSpaceExA).
#pragma once

#include "base/drive_table.h"
#include "platform/platform.h"

namespace vornalis {

// Surveys every list entry into the drive table: fixed drives that answer both
// queries. Returns false when more fixed drives answered than the table holds;
// those are dropped, and the entries after them are still surveyed. With
// wideSizes, each drive kept has its byte counts asked too; else they are
// not asked, and the run makes the 32-bit mode's calls alone.
bool SurveyDrives(Platform& platform, const DriveList& list, DriveTable& drives, bool wideSizes);

}  // namespace vornalis
