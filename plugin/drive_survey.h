// The survey of the drives: each entry of the drive list asked for its type,
// then for its volume information and its free space, and kept in the drive
// table when it is a fixed drive that answers both; a failed volume or
// free-space query is told on the console in one line.
#pragma once

#include "base/drive_table.h"
#include "platform/platform.h"

namespace vornalis {

// Surveys every list entry into the drive table: fixed drives that answer both
// queries. Returns false when more fixed drives answered than the table holds;
// those are dropped, and the entries after them are still surveyed.
bool SurveyDrives(Platform& platform, const DriveList& list, DriveTable& drives);

}  // namespace vornalis
