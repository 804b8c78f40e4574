// The run: the order of one call of MainPlugInFunc, from the banner to
// "Done", and the survey of the drives. The shell's top floor below
// entry.cpp: it binds the host library, reads the parameters, surveys, hands
// each report its ReportContext and writes the history.
#pragma once

#include <cstdint>

#include "base/drive_table.h"
#include "base/records.h"
#include "platform/platform.h"
#include "plugin/run_state.h"

namespace vornalis {

// One whole run of the plug-in; the body of MainPlugInFunc. Always 21.
std::uint32_t RunPlugin(Platform& platform, RunState& state, const ResultFileRecord& result,
                        const PluginParamBlock& params);

// Surveys every list entry into the drive table: fixed drives that answer both
// queries. Returns false when more fixed drives answered than the table holds;
// those are dropped, and the entries after them are still surveyed.
bool SurveyDrives(Platform& platform, const DriveList& list, DriveTable& drives);

}  // namespace vornalis
