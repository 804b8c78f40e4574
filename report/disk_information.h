// The "Disk information" section: its columns and legend, and the row texts
// of each drive (label, file system, serial number, sector and cluster
// figures).
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "report/cells.h"
#include "report/frame.h"
#include "report/table.h"

namespace vornalis {

// Each column is as wide as its title.
// clang-format off
inline constexpr TableColumn DiskInfoColumns[] = {
    {"Drv", CellAlign::Right},       {"           Label          ", CellAlign::Label},
    {"System", CellAlign::Right},    {"Number", CellAlign::Right},
    {"Sector", CellAlign::Right},    {"Clus.", CellAlign::Right},
    {"Free Clus", CellAlign::Right}, {"Tot. Clus", CellAlign::Right},
};
// clang-format on
static_assert(std::size(DiskInfoColumns) <= kMaxColumns);
static_assert(TableLineLength(DiskInfoColumns) == kTableLineLength);

inline constexpr std::string_view DiskInfoLegend[] = {
    "  Drv - Disk;                            Label - Disk label",
    "  System - File system                   Number - Disk serial number",
    "  Sector - Bytes per sector              Clus. - Sectors per cluster",
    "  Free Clus - Number of free clusters.   Tot. Clus - Number of total clusters",
};

// Eight upper-case hexadecimal digits, leading zeros kept; written into a
// cell as the section fills its row.
CellText FormatHex32(std::uint32_t value);
void WriteHex32(CellText& cell, std::uint32_t value);

// The "Disk information" section.
void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag);

}  // namespace vornalis
