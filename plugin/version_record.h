// The version record that GetDLLVersionInfo hands out, and the two texts of
// our own that it shares with the banner.
#pragma once

#include "base/records.h"

namespace vornalis {

// Wording of our own notice, shown in the banner and behind the description.
// The tests' copies of both banner texts: tests/console_texts.h.
inline constexpr std::string_view kNotice = "Free space survey of the fixed drives";
inline constexpr std::string_view kProductLine = "Disk Statistic Plugin for Orvane 2.7";

// The record that GetDLLVersionInfo hands out: constant, one address for the
// life of the library. Its description is the product line, a blank and the
// notice; the banner prints both from there, so that their texts are stored
// once.
extern const PluginVersionRecord kPluginVersionRecord;
inline constexpr std::size_t kNoticeOffset = kProductLine.size() + 1;

}  // namespace vornalis
