// A report section, both halves of it. The protocol by which it reaches the
// result file: the host writes the caption through a handle we open, then we
// append our text at the end (or at an end-of-text mark near it), gathered in
// one buffer and written once when the section closes. And the skeleton that
// both reports share: WriteReport draws the table from a report's columns,
// the texts its RowTextSource gives for each drive, and its legend, every
// line centred on the page. A report reads the run only through the
// ReportContext it is handed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/counted_string.h"
#include "base/drive_table.h"
#include "base/frame_chars.h"
#include "base/host_functions.h"
#include "base/records.h"
#include "platform/platform.h"
#include "report/cells.h"
#include "report/frame.h"

namespace vornalis {

// A report section's text is gathered here and reaches the result file in one
// write at the close of the section. A full buffer is written out early, so
// the capacity bounds memory, never the text.
inline constexpr std::uint32_t kSectionBufferSize = 16384;
struct SectionBuffer {
  char Bytes[kSectionBufferSize];
  std::uint32_t Used;
};

// What a report section reads of the run.
struct ReportContext {
  vornalis::Platform& Platform;
  const Text255& ResultFilePath;
  const FrameCharSet& Frame;
  WritePluginCaptionFn WritePluginCaption;
  FileHandle TemplateHandle;
  const DriveTable& Drives;
  SectionBuffer& Buffer;
};

// The result file opened for appending text.
struct SectionFile {
  vornalis::Platform* Platform;
  FileHandle File;
  SectionBuffer* Buffer;

  void Append(std::string_view bytes);
  void Flush();
};

// The tail of the file that is searched for an end-of-text mark (0x1A).
inline constexpr std::uint32_t kTextTailSize = 128;

// Has the host write the caption at the end of the result file, then opens the
// file for appending and writes the empty line that follows the caption.
// Returns false when the section is to be skipped: a result file that cannot be
// opened for the caption prints a console line; a failed open for appending is
// silent.
bool OpenReportSection(const ReportContext& context, std::string_view caption, SectionFile& file);

// Every line of a section is centred on a page of 80 columns.
inline constexpr std::uint32_t kPageWidth = 80;

// Blanks to put before a line of n characters to centre it on the page: half
// the page less half of n, an exact half going to the even neighbour; none
// for a line of the page's width or longer.
std::uint32_t CenteredLead(std::size_t n);

// Writes the line indented by CenteredLead, then CR LF.
void WriteCenteredLine(SectionFile& file, std::string_view line);

// Writes the legend when legendFlag is above 0 (the heading, then each line
// unchanged), then an empty line, and closes the file.
void CloseReportSection(SectionFile& file, std::int32_t legendFlag,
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
