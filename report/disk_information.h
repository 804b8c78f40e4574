#pragma once

#include <cstdint>
#include <string_view>

#include "report/cells.h"
#include "report/frame.h"
#include "report/section.h"

namespace vornalis {

// clang-format off
inline constexpr TableColumn DiskInfoColumns[] = {
    {"Drv", 3},    {"           Label          ", 26}, {"System", 6},    {"Number", 6},
    {"Sector", 6}, {"Clus.", 5},                        {"Free Clus", 9}, {"Tot. Clus", 9},
};
// clang-format on

inline constexpr std::string_view DiskInfoLegend[] = {
    "  Drv - Disk;                            Label - Disk label",
    "  System - File system                   Number - Disk serial number",
    "  Sector - Bytes per sector              Clus. - Sectors per cluster",
    "  Free Clus - Number of free clusters.   Tot. Clus - Number of total clusters",
};

// Eight upper-case hexadecimal digits, leading zeros kept.
CellText FormatHex32(std::uint32_t value);

// The volume label in its 26-wide cell: centred by its half length, then cut
// or filled behind to 26.
CellText CenterLabel(std::string_view label);

// The "Disk information" section.
void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag);

}  // namespace vornalis
