#include "report/section.h"

#include <cstring>

#include "base/console.h"
#include "base/shared_open.h"
#include "report/frame.h"

namespace vornalis {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLegendHeading = "  \x04  Legend:";

// Positions an open text file for appending: the text goes on at the first
// end-of-text mark (0x1A) in the last 128 bytes, which is cut away, or else
// at the end. Returns false when the file cannot be examined.
bool PositionForAppend(Platform& platform, FileHandle file) {
  const std::uint32_t size = platform.Seek(file, 0, kFileEnd);
  if (size == kInvalidSetFilePointer) return false;
  const std::uint32_t tail = size < kTextTailSize ? size : kTextTailSize;
  if (tail == 0) return true;
  if (platform.Seek(file, -static_cast<std::int32_t>(tail), kFileEnd) == kInvalidSetFilePointer) {
    return false;
  }
  std::uint8_t bytes[kTextTailSize];
  std::uint32_t got = 0;
  if (!platform.Read(file, bytes, tail, &got)) return false;
  const void* mark = std::memchr(bytes, 0x1A, got);
  if (mark == nullptr) {
    // A short read leaves the pointer before the end; put it there. (Only
    // another process shrinking the file between the seek and the read makes
    // one; the in-memory platform never does.)
    return got == tail || platform.Seek(file, 0, kFileEnd) != kInvalidSetFilePointer;
  }
  const auto back =
      static_cast<std::int32_t>(got - (static_cast<const std::uint8_t*>(mark) - bytes));
  if (platform.Seek(file, -back, kFileCurrent) == kInvalidSetFilePointer) return false;
  return platform.Truncate(file);
}

}  // namespace

void SectionFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (Buffer->Used == kSectionBufferSize) Flush();
    const std::size_t room = kSectionBufferSize - Buffer->Used;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(Buffer->Bytes + Buffer->Used, bytes.data(), n);
    Buffer->Used += static_cast<std::uint32_t>(n);
    bytes.remove_prefix(n);
  }
}

void SectionFile::Flush() {
  // Writes are not looked at: a section goes on to its end whatever they do.
  // The buffer is never empty here in a run (it is flushed when full and at
  // the close, after the last empty line).
  std::uint32_t written = 0;
  if (Buffer->Used != 0) Platform->Write(File, Buffer->Bytes, Buffer->Used, &written);
  Buffer->Used = 0;
}

bool OpenReportSection(const ReportContext& context, std::string_view captionText,
                       SectionFile& file) {
  Platform& platform = context.Platform;
  // The host reads the caption as a counted string.
  Text255 caption;
  caption.assign(captionText);
  const ZeroTerminated path(context.ResultFilePath.view());

  const FileHandle captionHandle = OpenFileWaitingOutSharing(
      platform, path.c_str(), kGenericWrite, kFileShareRead | kFileShareWrite, kOpenExisting,
      kFileAttributeNormal, context.TemplateHandle);
  if (captionHandle == InvalidFileHandle()) {
    PrintLine(platform, "Error open result file. Aborted");
    return false;
  }
  // The host writes the caption where the handle points: unless it points at
  // the end, the caption would overwrite the report that is already there.
  if (platform.Seek(captionHandle, 0, kFileEnd) == kInvalidSetFilePointer) {
    platform.Close(captionHandle);
    PrintLine(platform, "Error open result file. Aborted");
    return false;
  }
  context.WritePluginCaption(captionHandle, &caption);
  platform.Close(captionHandle);

  // Between the caption handle's close and this open, another program may
  // hold the file for a moment; the wait keeps the table under its caption.
  const FileHandle text =
      OpenFileWaitingOutSharing(platform, path.c_str(), kGenericRead | kGenericWrite,
                                kFileShareRead, kOpenExisting, kFileAttributeNormal, nullptr);
  if (text == InvalidFileHandle()) return false;
  if (!PositionForAppend(platform, text)) {
    platform.Close(text);
    return false;
  }
  file = SectionFile{&platform, text, &context.Buffer};
  file.Buffer->Used = 0;
  file.Append(kLineEnd);
  return true;
}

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

void CloseReportSection(SectionFile& file, std::int32_t legendFlag,
                        std::span<const std::string_view> legendLines) {
  if (legendFlag > 0) {
    file.Append(kLegendHeading);
    file.Append(kLineEnd);
    for (std::string_view line : legendLines) {
      file.Append(line);
      file.Append(kLineEnd);
    }
  }
  file.Append(kLineEnd);
  file.Flush();
  file.Platform->Close(file.File);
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
    std::string_view texts[kMaxColumns];
    rows.Texts(context.Drives.Entries[i], std::span(texts, columns.size()));
    CellText cells[kMaxColumns];
    std::string_view views[kMaxColumns];
    for (std::size_t c = 0; c < columns.size(); ++c) {
      cells[c] = Fit(columns[c], texts[c]);
      views[c] = cells[c].view();
    }
    WriteCenteredLine(file, BuildDataRow(frame, std::span(views, columns.size())).view());
  }
  rows.Finish();

  WriteCenteredLine(file, BuildBottomLine(frame, top).view());
  CloseReportSection(file, legendFlag, table.Legend);
}

}  // namespace vornalis
