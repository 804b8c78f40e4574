// The five kinds of table line, built from the host's frame characters.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "report/disk_information.h"
#include "report/frame.h"
#include "report/size_statistics.h"

namespace vornalis {
namespace {

// Index k holds 'A' + k: every role has its own letter, as in the fake host
// library's table that the golden lines of harness.h are drawn with.
FrameCharSet Letters() {
  // Adjacent roles get different letters, so a line built with the wrong role, such as a bottom
  // join in the rule, shows up as a wrong letter in the comparison.
  FrameCharSet f;
  for (std::uint32_t k = 0; k < kFrameCharCount; ++k) f.Chars[k] = static_cast<char>('A' + k);
  return f;
}

struct Lines {
  std::string top, title, rule, bottom;
};

// N is deduced from the column array, so both tables go through the same code. The top line is
// kept as a Text255 because the rule and bottom lines are derived from it, and a change to the top
// line therefore reaches all three.
template <std::size_t N>
Lines Build(const FrameCharSet& f, const TableColumn (&columns)[N]) {
  const Text255 top = BuildTopLine(f, columns);
  return {std::string(top.view()), std::string(BuildTitleLine(f, columns).view()),
          std::string(BuildRuleLine(f, top, WidthSum(columns)).view()),
          std::string(BuildBottomLine(f, top).view())};
}

TEST(FrameLines, SizeStatisticsTableWithDistinctCharacters) {
  const Lines l = Build(Letters(), SizeStatisticsColumns);
  EXPECT_EQ(l.top, unit::kSizeTop);
  EXPECT_EQ(l.rule, unit::kSizeRule);
  EXPECT_EQ(l.bottom, unit::kSizeBottom);
  EXPECT_EQ(l.title, unit::kSizeTitle);
}

TEST(FrameLines, DiskInformationTableWithDistinctCharacters) {
  const Lines l = Build(Letters(), DiskInfoColumns);
  EXPECT_EQ(l.top, unit::kInfoTop);
  EXPECT_EQ(l.rule, unit::kInfoRule);
  EXPECT_EQ(l.bottom, unit::kInfoBottom);
  EXPECT_EQ(l.title, unit::kInfoTitle);
}

// With both roles set to 'F', the rule gets its fill first and its joins last. The size table has
// 7 columns, 71 characters wide in sum, and 6 joins: 71 + 6 + 2 edges = 79. The information table
// has 8 columns: 70 + 7 + 2 = 79.
TEST(FrameLines, RuleJoinEqualToTopFillGathersTheJoinsAtTheRightEnd) {
  FrameCharSet f = Letters();
  f.Chars[RuleJoin] = f.Chars[TopFill];
  const Lines size = Build(f, SizeStatisticsColumns);
  EXPECT_EQ(size.rule, "C" + std::string(71, 'H') + std::string(6, 'F') + "W");
  const Lines info = Build(f, DiskInfoColumns);
  EXPECT_EQ(info.rule, "C" + std::string(70, 'H') + std::string(7, 'F') + "W");
}

TEST(FrameLines, RuleFillEqualToTopFillKeepsTheHorizontals) {
  FrameCharSet f = Letters();
  f.Chars[RuleFill] = f.Chars[TopFill];
  const Lines l = Build(f, SizeStatisticsColumns);
  EXPECT_EQ(l.rule,
            "CFFFFFFFMFFFFFFFFFFFMFFFFFFFFFFFMFFFFFFFFFFFMFFFFFFFFFFFMFFFFFFFFFFFFMFFFFFFFFW");
}

TEST(FrameLines, EveryLineOfBothTablesIs79Long) {
  for (const FrameCharSet& f : {Letters(), FrameCharSet{}}) {
    for (const Lines& l : {Build(f, SizeStatisticsColumns), Build(f, DiskInfoColumns)}) {
      EXPECT_EQ(l.top.size(), 79u);
      EXPECT_EQ(l.title.size(), 79u);
      EXPECT_EQ(l.rule.size(), 79u);
      EXPECT_EQ(l.bottom.size(), 79u);
    }
  }
}

// Cells are joined as they come, without padding: the empty middle cell leaves two dividers side
// by side. Padding to the column width has to happen before this call.
TEST(FrameLines, DataRowJoinsCellsWithDividersAndEdges) {
  const std::string_view cells[] = {"ab", "", "c"};
  EXPECT_EQ(BuildDataRow(Letters(), cells).view(), "BabLLcV");
}

}  // namespace
}  // namespace vornalis
