#pragma once

#include <cstdint>
#include <string_view>

#include "report/cells.h"
#include "report/section.h"

namespace vornalis {

// Eight upper-case hexadecimal digits, leading zeros kept.
CellText FormatHex32(std::uint32_t value);

// The volume label in its 26-wide cell: centred by its half length, then cut
// or filled behind to 26.
CellText CenterLabel(std::string_view label);

// The "Disk information" section.
void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag);

}  // namespace vornalis
