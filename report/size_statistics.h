#pragma once

#include <cstdint>

#include "report/cells.h"
#include "report/frame.h"
#include "report/section.h"

namespace vornalis {

// clang-format off
inline constexpr TableColumn SizeStatisticsColumns[] = {
    {" Disk  ", 7},     {" Last Free ", 11},  {"    Free   ", 11}, {" Last Used ", 11},
    {"    Used   ", 11}, {"    Total   ", 12}, {"    %   ", 8},
};
// clang-format on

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

// The value that the % cell's digits show, as x87 extended arithmetic gives it:
// magnitude = mantissa * 2^exponent, after the division and after the
// multiplication by 100, each rounded to a 64-bit mantissa.
struct ExtendedValue {
  std::uint64_t Mantissa;
  int Exponent;
};
ExtendedValue ChangeMagnitude(std::uint32_t difference, std::uint32_t base);

// The "Disk size statistics" section.
void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag);

}  // namespace vornalis
