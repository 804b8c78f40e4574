#include "report/table.h"

#include "report/frame.h"

namespace vornalis {
namespace {

constexpr std::string_view kLegendHeading = "  \x04  Legend:";

}  // namespace

std::uint32_t CenteredLead(std::size_t n) {
  std::size_t half = n / 2;
  if (n % 2 == 1 && half % 2 == 1) ++half;  // x.5 goes to the even neighbour
  return half < kPageWidth / 2 ? static_cast<std::uint32_t>(kPageWidth / 2 - half) : 0;
}

void WriteCenteredLine(SectionFile& file, std::string_view line) {
  // As many as the longest lead: that of an empty line.
  static constexpr char kBlanks[kPageWidth / 2] = {
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  file.Append({kBlanks, CenteredLead(line.size())});
  file.Append(line);
  file.Append(kLineEnd);
}

void WriteLegend(SectionFile& file, std::int32_t legendFlag,
                 std::span<const std::string_view> legendLines) {
  if (legendFlag <= 0) return;
  file.Append(kLegendHeading);
  file.Append(kLineEnd);
  for (std::string_view line : legendLines) {
    file.Append(line);
    file.Append(kLineEnd);
  }
}

void WriteReport(const ReportContext& context, const ReportTable& table, std::int32_t legendFlag,
                 RowTextSource& rows) {
  SectionFile file;
  if (!OpenReportSection(context, table.Caption, file)) return;

  const FrameCharSet& frame = context.Frame;
  const std::span<const TableColumn> columns = table.Columns;  // at most kMaxColumns
  const Text255 top = BuildTopLine(frame, columns);
  WriteCenteredLine(file, top.view());
  WriteCenteredLine(file, BuildTitleLine(frame, columns).view());
  WriteCenteredLine(file, BuildRuleLine(frame, top, WidthSum(columns)).view());

  rows.Start();
  for (std::uint32_t i = 0; i < context.Drives.Count; ++i) {
    // Each text gives way to its fitted cell.
    std::string_view texts[kMaxColumns];
    rows.Texts(context.Drives.Entries[i], std::span(texts, columns.size()));
    CellText cells[kMaxColumns];
    for (std::size_t c = 0; c < columns.size(); ++c) {
      FitInto(cells[c], columns[c], texts[c]);
      texts[c] = cells[c].view();
    }
    WriteCenteredLine(file, BuildDataRow(frame, std::span(texts, columns.size())).view());
  }
  rows.Finish();

  WriteCenteredLine(file, BuildBottomLine(frame, top).view());
  WriteLegend(file, legendFlag, table.Legend);
  CloseReportSection(file);
}

}  // namespace vornalis
