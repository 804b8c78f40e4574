// The protocol by which a report section reaches the result file: the host
// writes the caption through a handle we open at the end of the file, then we
// append our text at the end (or at an end-of-text mark near it), gathered in
// one buffer and written once when the section closes. What goes between the
// open and the close is the table's (table.h). A report reads the run only
// through the ReportContext it is handed.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/counted_string.h"
#include "base/drive_table.h"
#include "base/frame_chars.h"
#include "base/host_functions.h"
#include "platform/platform.h"

namespace vornalis {

// Every line of the result file ends so.
inline constexpr std::string_view kLineEnd = "\r\n";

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

// Writes the empty line that ends a section, writes out the buffer and closes
// the file.
void CloseReportSection(SectionFile& file);

}  // namespace vornalis
