#include "report/section.h"

#include <cstring>

#include "base/console.h"
#include "base/shared_open.h"

namespace vornalis {

using namespace std::string_view_literals;
namespace {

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

// The result file opened for the host to write the caption, its pointer at
// the end: the host writes the caption where the handle points, and anywhere
// else the caption would overwrite the report that is already there. A handle
// that cannot be put at the end is closed again, and the open fails.
FileHandle OpenForCaption(Platform& platform, const char* path, FileHandle templateFile) {
  const FileHandle file =
      OpenFileWaitingOutSharing(platform, path, kGenericWrite, kFileShareRead | kFileShareWrite,
                                kOpenExisting, kFileAttributeNormal, templateFile);
  if (file == InvalidFileHandle() || platform.Seek(file, 0, kFileEnd) != kInvalidSetFilePointer) {
    return file;
  }
  platform.Close(file);
  return InvalidFileHandle();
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

  const FileHandle captionHandle = OpenForCaption(platform, path.c_str(), context.TemplateHandle);
  if (captionHandle == InvalidFileHandle()) {
    PrintLine(platform, "Error open result file. Aborted"sv);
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

void CloseReportSection(SectionFile& file) {
  file.Append(kLineEnd);
  file.Flush();
  file.Platform->Close(file.File);
}

}  // namespace vornalis
