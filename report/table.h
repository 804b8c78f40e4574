// The skeleton that both reports share: WriteReport draws a report's table
// from its columns, the texts its RowTextSource gives for each drive, and its
// legend, every line centred on the page, into a section that section.h's
// protocol opens and closes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/drive_table.h"
#include "report/cells.h"
#include "report/section.h"

namespace vornalis {

// Every line of a section is centred on a page of 80 columns.
inline constexpr std::uint32_t kPageWidth = 80;

// Blanks to put before a line of n characters to centre it on the page: half
// the page less half of n, an exact half going to the even neighbour; none
// for a line of the page's width or longer.
std::uint32_t CenteredLead(std::size_t n);

// Writes the line indented by CenteredLead, then CR LF.
void WriteCenteredLine(SectionFile& file, std::string_view line);

// Writes the legend when legendFlag is above 0: the heading, then each line
// unchanged.
void WriteLegend(SectionFile& file, std::int32_t legendFlag,
                 std::span<const std::string_view> legendLines);

// What a report is made of: the caption the host writes, the table's columns
// and the legend lines.
struct ReportTable {
  std::string_view Caption;
  std::span<const TableColumn> Columns;
  std::span<const std::string_view> Legend;
};

// The widest of the two tables.
inline constexpr std::size_t kMaxColumns = 8;

// Gives the texts of each drive's row, one a column, before they are fitted.
// Start is called once the section is open, before the first row; Finish after
// the last. A text must stay as it is until the next call.
class RowTextSource {
 public:
  virtual void Start() {}
  virtual void Texts(const DriveRecord& drive, std::span<std::string_view> texts) = 0;
  virtual void Finish() {}

 protected:
  ~RowTextSource() = default;
};

// One report section: the caption, an empty line, the top, title and rule
// lines, a row for each drive of the run with every text fitted to its column,
// the bottom line, the legend when legendFlag is above 0, an empty line.
void WriteReport(const ReportContext& context, const ReportTable& table, std::int32_t legendFlag,
                 RowTextSource& rows);

}  // namespace vornalis
