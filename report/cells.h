// Cells and the columns they fill. A column is its title, whose length is the
// column's width, and the alignment of its cells; Fit makes any text exactly
// as wide as its column. Cell texts have fixed capacity and are built in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/counted_string.h"

namespace vornalis {

using CellText = CountedString<31>;

// The decimal digits of v: no sign, no leading zeros, no separators.
void AppendDecimal(CellText& out, std::uint32_t v);
// A fixed-point number with `decimals` digits after the point (at least one
// digit before it; no point for 0 decimals), from its value in units of the
// last digit: AppendFixed(out, 977, 3) appends "0.977".
void AppendFixed(CellText& out, std::uint32_t units, std::uint32_t decimals);
CellText Decimal(std::uint32_t v);

// How a cell's text is fitted to its column. A text longer than the column
// keeps its first characters, whatever the alignment.
enum class CellAlign : std::uint8_t {
  Left,   // blanks behind
  Right,  // blanks in front (FitRight)
  Label,  // centred by half its length, then blanks behind (CenterLabel)
};

struct TableColumn {
  std::string_view Title;  // its length is the column's width
  CellAlign Align;
  constexpr std::uint32_t Width() const { return static_cast<std::uint32_t>(Title.size()); }
};

// The text as a cell of the column: exactly Width() characters, aligned as
// the column says. Every cell of a report is made here, written into the
// row's cell (FitInto).
CellText Fit(const TableColumn& column, std::string_view text);
void FitInto(CellText& cell, const TableColumn& column, std::string_view text);

// The two alignments that the reports' tables name, each on its own.
// Exactly `width` characters: a longer text keeps its first `width`, a shorter
// one gets blanks in front.
CellText FitRight(std::string_view text, std::uint32_t width);
// Exactly `width` characters: the text centred by half its length (a cell of
// 26 puts 12 blanks less that half in front), then cut or filled behind.
CellText CenterLabel(std::string_view label, std::uint32_t width);

}  // namespace vornalis
