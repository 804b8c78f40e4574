// The box table's lines, drawn from the host's 25 frame characters over a list
// of columns (TableColumn, in cells.h): the top line, the title line, the rule
// line and the bottom line from the columns' titles and widths, and a data row
// from the cells of one drive. Each line is built step by step on the
// characters as they are, so a host table that repeats a character gives
// exactly the lines these steps make.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/counted_string.h"
#include "base/frame_chars.h"
#include "report/cells.h"

namespace vornalis {

// The length of every line of both tables: the left edge, each column
// followed by a divider, the right edge in place of the last divider. Each
// table's columns are held to it where they are listed.
inline constexpr std::uint32_t kTableLineLength = 79;

constexpr std::uint32_t WidthSum(std::span<const TableColumn> columns) {
  std::uint32_t sum = 0;
  for (const TableColumn& c : columns) sum += c.Width();
  return sum;
}

// The length of a table line over these columns.
constexpr std::uint32_t TableLineLength(std::span<const TableColumn> columns) {
  return WidthSum(columns) + static_cast<std::uint32_t>(columns.size()) + 1;
}

Text255 BuildTopLine(const FrameCharSet& frame, std::span<const TableColumn> columns);
Text255 BuildTitleLine(const FrameCharSet& frame, std::span<const TableColumn> columns);
Text255 BuildRuleLine(const FrameCharSet& frame, const Text255& topLine, std::uint32_t widthSum);
Text255 BuildBottomLine(const FrameCharSet& frame, const Text255& topLine);
Text255 BuildDataRow(const FrameCharSet& frame, std::span<const std::string_view> cells);

}  // namespace vornalis
