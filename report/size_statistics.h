// The "Disk size statistics" section: its columns and legend, the size texts
// ("999b", "0.977K", "1.063M") and the % cell, and the row texts of each
// drive, compared with its record of the previous run.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "report/cells.h"
#include "report/frame.h"
#include "report/section.h"

namespace vornalis {

// Each column is as wide as its title.
// clang-format off
inline constexpr TableColumn SizeStatisticsColumns[] = {
    {" Disk  ", CellAlign::Left},       {" Last Free ", CellAlign::Right},
    {"    Free   ", CellAlign::Right},  {" Last Used ", CellAlign::Right},
    {"    Used   ", CellAlign::Right},  {"    Total   ", CellAlign::Right},
    {"    %   ", CellAlign::Right},
};
// clang-format on
static_assert(std::size(SizeStatisticsColumns) <= kMaxColumns);
static_assert(TableLineLength(SizeStatisticsColumns) == kTableLineLength);

inline constexpr std::string_view SizeStatisticsLegend[] = {
    "  Disk - Disk;                           Last Free - Last free size of disk",
    "  Free - Current free size of disk       Last Used - Last used by files size",
    "                                                     of disk",
    "  Used - Current used size of disk       Total - Total disk size",
    "  % - Percent correlation of free sizes",
};

// The size of a byte count for a cell: "999b", "0.978K", "1.063M".
CellText FormatSizeText(std::uint32_t bytes);

// The change of the free size against the larger of the two, in percent with
// two decimals and a sign: "-7.84%", "+100.00%".
CellText FormatFreeChange(std::uint32_t previousFree, std::uint32_t currentFree);

// The "Disk size statistics" section.
void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag);

}  // namespace vornalis
