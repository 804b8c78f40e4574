// The 25 frame characters that the host hands out, and the role of each in a
// table line.
#pragma once

#include <cstdint>

namespace vornalis {

inline constexpr std::uint32_t kFrameCharCount = 25;

// Index of each character of the FrameCharSet: 5 x piece + line, where the
// piece is left edge, horizontal, joint, (unused), right edge and the line is
// top, text, rule, (unused), bottom.
enum FrameRole : std::uint8_t {
  TopLeft = 0,
  TextLeft = 1,
  RuleLeft = 2,
  BottomLeft = 4,
  TopFill = 5,
  RuleFill = 7,
  BottomFill = 9,
  TopJoin = 10,
  TextDivider = 11,
  RuleJoin = 12,
  BottomJoin = 14,
  TopRight = 20,
  TextRight = 21,
  RuleRight = 22,
  BottomRight = 24,
};

struct FrameCharSet {
  char Chars[kFrameCharCount];
  char operator[](FrameRole role) const { return Chars[role]; }
};

}  // namespace vornalis
