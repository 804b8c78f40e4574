#include "report/frame.h"

namespace vornalis {
namespace {

// Joins texts as a table line: the left edge, each text followed by the
// divider, and the right edge in place of the last divider.
template <typename Texts, typename TextOf>
Text255 JoinLine(char left, char divider, char right, const Texts& items, TextOf textOf) {
  Text255 line;
  line.clear();
  line.append(left);
  for (const auto& item : items) {
    line.append(textOf(item));
    line.append(divider);
  }
  line.text[line.size() - 1] = right;
  return line;
}

// Replaces the leftmost `from` by `to`; a line without it stays as it is.
void ReplaceLeftmost(Text255& line, char from, char to) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.text[i] == from) {
      line.text[i] = to;
      return;
    }
  }
}

}  // namespace

Text255 BuildTopLine(const FrameCharSet& frame, std::span<const TableColumn> columns) {
  Text255 line;
  line.clear();
  line.append(frame[TopLeft]);
  for (const TableColumn& c : columns) {
    line.append(frame[TopFill], c.Width());
    line.append(frame[TopJoin]);
  }
  line.text[line.size() - 1] = frame[TopRight];
  return line;
}

Text255 BuildTitleLine(const FrameCharSet& frame, std::span<const TableColumn> columns) {
  return JoinLine(frame[TextLeft], frame[TextDivider], frame[TextRight], columns,
                  [](const TableColumn& c) { return c.Title; });
}

Text255 BuildDataRow(const FrameCharSet& frame, std::span<const std::string_view> cells) {
  return JoinLine(frame[TextLeft], frame[TextDivider], frame[TextRight], cells,
                  [](std::string_view cell) { return cell; });
}

Text255 BuildRuleLine(const FrameCharSet& frame, const Text255& topLine, std::uint32_t widthSum) {
  Text255 line = topLine;
  // The top line of a table is never empty; an empty one comes back as it is,
  // rather than a corner being put before its start.
  if (line.size() == 0) return line;
  line.text[0] = frame[RuleLeft];
  for (std::uint32_t step = 0; step < widthSum; ++step) {
    ReplaceLeftmost(line, frame[TopFill], frame[RuleFill]);
    ReplaceLeftmost(line, frame[TopJoin], frame[RuleJoin]);
  }
  line.text[line.size() - 1] = frame[RuleRight];
  return line;
}

Text255 BuildBottomLine(const FrameCharSet& frame, const Text255& topLine) {
  Text255 line = topLine;
  if (line.size() == 0) return line;  // as in BuildRuleLine
  line.text[0] = frame[BottomLeft];
  for (std::size_t step = 0; step < kTableLineLength; ++step) {
    ReplaceLeftmost(line, frame[TopJoin], frame[BottomJoin]);
  }
  // Both tables' lines are exactly 79 long, so n is always 79 here.
  const std::size_t n = line.size() < kTableLineLength ? line.size() : kTableLineLength;
  for (std::size_t i = 0; i < n; ++i) {
    if (line.text[i] == frame[TopFill]) line.text[i] = frame[BottomFill];
  }
  line.text[line.size() - 1] = frame[BottomRight];
  return line;
}

}  // namespace vornalis
