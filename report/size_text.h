// The texts of the size statistics' cells: a size ("999b", "0.977K",
// "1.063M"), in the wide mode up to E, and the change of the free size in
// percent.
#pragma once

#include <cstdint>

#include "report/cells.h"

namespace vornalis {

// The size of a byte count for a cell: "999b", "0.978K", "1.063M".
CellText FormatSizeText(std::uint32_t bytes);

// The wide mode's size text: the same rule, going on from M to G, T, P and E
// (each 1024 of the one before) where the rounded value would pass 1000, so
// every 64-bit count fits 9 characters ("1000.500T", "16.000E"). Below
// 1,049,100,289 bytes it is FormatSizeText's text.
//
// Why the units reach P and E: the drive queries report up to 2^32 - 1
// clusters, and Microsoft documents clusters of up to 2 MiB for NTFS ("NTFS
// overview", from Windows 10 version 1709) and of up to 32 MiB for exFAT (its
// published file system description: 2^25 bytes a cluster, at most 2^32 - 11
// clusters). The largest exFAT volume, about 128 PiB, would be "131072.000T",
// 11 characters; in P it is "128.000P". With E last, every 64-bit count fits.
CellText FormatWideSizeText(std::uint64_t bytes);

// The change of the free size against the larger of the two, in percent with
// two decimals and a sign: "-7.84%", "+100.00%". The 32-bit mode passes its
// 32-bit sizes, the wide mode its 64-bit ones.
CellText FormatFreeChange(std::uint64_t previousFree, std::uint64_t currentFree);

// The same texts written into a cell, as the size section fills its row:
// FormatSizeText's of the count wrapped to 32 bits or, when wide,
// FormatWideSizeText's; FormatFreeChange's.
void WriteSizeText(CellText& cell, std::uint64_t bytes, bool wide);
void WriteFreeChange(CellText& cell, std::uint64_t previousFree, std::uint64_t currentFree);

}  // namespace vornalis
