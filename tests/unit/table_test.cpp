// The page a report's table is written on: every line centred, and the
// legend.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.h"
#include "report/section.h"
#include "report/table.h"

namespace vornalis {
namespace {

using fake::CallKind;
using unit::ScratchSection;

TEST(CenteredLead, HalfLengthRoundsToEven) {
  struct Case {
    std::size_t length;
    std::uint32_t lead;
  } cases[] = {{79, 0}, {80, 0}, {78, 1}, {77, 2}, {75, 2},  {3, 38},
               {1, 40}, {0, 40}, {2, 39}, {81, 0}, {255, 0}, {76, 2}};
  for (const Case& c : cases) EXPECT_EQ(CenteredLead(c.length), c.lead) << "length " << c.length;
}

TEST(Table, CenteredLinesAndLegend) {
  ScratchSection s;
  WriteCenteredLine(s.file, "abc");
  WriteCenteredLine(s.file, "");
  WriteCenteredLine(s.file, std::string(79, 'z'));
  const std::string_view legend[] = {"  one", "two"};
  WriteLegend(s.file, 1, legend);
  CloseReportSection(s.file);
  EXPECT_EQ(s.platform.FileBytes("f"), std::string(38, ' ') + "abc\r\n" + std::string(40, ' ') +
                                           "\r\n" + std::string(79, 'z') + "\r\n" +
                                           "  \x04  Legend:\r\n  one\r\ntwo\r\n\r\n");
  EXPECT_EQ(s.platform.CallCount(CallKind::Write), 1u);
  EXPECT_EQ(s.platform.OpenHandleCount(), 0u);
}

TEST(Table, NoLegendAtZeroOrBelow) {
  for (std::int32_t flag : {0, -1, INT32_MIN}) {
    ScratchSection s;
    const std::string_view legend[] = {"x"};
    WriteLegend(s.file, flag, legend);
    CloseReportSection(s.file);
    EXPECT_EQ(s.platform.FileBytes("f"), "\r\n") << flag;
  }
}

}  // namespace
}  // namespace vornalis
