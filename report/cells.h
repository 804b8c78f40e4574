// Cell texts: fixed-capacity, built in place, and fitted to their columns.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugin/counted_string.h"

namespace vornalis {

using CellText = CountedString<31>;

// The decimal digits of v: no sign, no leading zeros, no separators.
void AppendDecimal(CellText& out, std::uint32_t v);
CellText Decimal(std::uint32_t v);

// Exactly `width` characters: a longer text keeps its first `width`, a shorter
// one gets blanks in front.
CellText FitRight(std::string_view text, std::uint32_t width);

// Exactly `width` characters: a longer text keeps its first `width`, a shorter
// one gets blanks behind.
CellText FitLeft(std::string_view text, std::uint32_t width);

// Exactly `width` characters: the text centred by half its length (a cell of
// 26 puts 12 blanks less that half in front), then cut or filled behind.
CellText CenterLabel(std::string_view label, std::uint32_t width);

}  // namespace vornalis
