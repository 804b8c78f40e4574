// How a report section reaches the result file: the host writes the caption
// through a handle we open, then we append our text, gathered in one buffer
// and written once when the section closes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "plugin/counted_string.h"
#include "plugin/drive_table.h"
#include "plugin/records.h"
#include "report/cells.h"
#include "report/frame.h"
#include "report/frame_chars.h"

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
  Platform& Sys;
  const Text255& ResultFilePath;
  const FrameCharSet& Frame;
  WritePluginCaptionFn WritePluginCaption;
  FileHandle TemplateHandle;
  const DriveTable& Drives;
  SectionBuffer& Buffer;
};

// The result file opened for appending text.
struct SectionFile {
  Platform* Sys;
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

// Writes the line indented to be centred on an 80-column page, then CR LF.
void WriteCenteredLine(SectionFile& file, std::string_view line);

// Writes the top, title and rule lines of a table. Returns the top line, from
// which the bottom line is drawn.
Text255 WriteTableHead(SectionFile& file, const FrameCharSet& frame,
                       std::span<const TableColumn> columns);

// Writes one data row from cells that are already as wide as their columns.
void WriteDataRow(SectionFile& file, const FrameCharSet& frame, std::span<const CellText> cells);

// Writes the legend when legendFlag is above 0 (the heading, then each line
// unchanged), then an empty line, and closes the file.
void CloseReportSection(SectionFile& file, std::int32_t legendFlag,
                        std::span<const std::string_view> legendLines);

}  // namespace vornalis
