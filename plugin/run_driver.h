// The run: the order of one call of MainPlugInFunc, from the banner to
// "Done". The shell's top floor below entry.cpp: it binds the host library,
// reads the parameters, surveys the drives (drive_survey.h), hands each report
// its ReportContext and writes the history.
#pragma once

#include <cstdint>

#include "base/records.h"
#include "platform/platform.h"
#include "plugin/run_state.h"

namespace vornalis {

// One whole run of the plug-in; the body of MainPlugInFunc. Always 21.
std::uint32_t RunPlugin(Platform& platform, RunState& state, const ResultFileRecord& result,
                        const PluginParamBlock& params);

}  // namespace vornalis
