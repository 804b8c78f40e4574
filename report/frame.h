// The box table drawn from the host's 25 frame characters. Each line is built
// step by step on the characters as they are, so a host table that repeats a
// character gives exactly the lines these steps make.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "plugin/counted_string.h"
#include "report/frame_chars.h"

namespace vornalis {

// How a cell's text is fitted to its column: blanks behind or in front, or
// centred by half its length (CenterLabel); a longer text is cut at the end.
enum class CellAlign : std::uint8_t { Left, Right, Label };

struct TableColumn {
  std::string_view Title;  // its length is the column's width
  CellAlign Align;
  constexpr std::uint32_t Width() const { return static_cast<std::uint32_t>(Title.size()); }
};

Text255 BuildTopLine(const FrameCharSet& frame, std::span<const TableColumn> columns);
Text255 BuildTitleLine(const FrameCharSet& frame, std::span<const TableColumn> columns);
Text255 BuildRuleLine(const FrameCharSet& frame, const Text255& topLine, std::uint32_t widthSum);
Text255 BuildBottomLine(const FrameCharSet& frame, const Text255& topLine);
Text255 BuildDataRow(const FrameCharSet& frame, std::span<const std::string_view> cells);

std::uint32_t WidthSum(std::span<const TableColumn> columns);

// Blanks to put before a line of n characters to centre it on an 80-column
// page: 40 less half of n, an exact half going to the even neighbour.
std::uint32_t CenteredLead(std::size_t n);

}  // namespace vornalis
