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

// The wide mode's size text: the same rule, going on from M to G, T, P and E
// (each 1024 of the one before) where the rounded value would pass 1000, so
// every 64-bit count fits 9 characters ("1000.500T", "16.000E"). Below
// 1,049,100,289 bytes it is FormatSizeText's text.
CellText FormatWideSizeText(std::uint64_t bytes);

// The change of the free size against the larger of the two, in percent with
// two decimals and a sign: "-7.84%", "+100.00%". The exact mode passes its
// 32-bit sizes, the wide mode its 64-bit ones.
CellText FormatFreeChange(std::uint64_t previousFree, std::uint64_t currentFree);

// Sizes wrapped to 32 bits (the default), or in 64 bits (VORNALIS_WIDE_SIZES).
enum class SizeMode { Exact, Wide };

// The "Disk size statistics" section.
void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag,
                               SizeMode mode = SizeMode::Exact);

}  // namespace vornalis
