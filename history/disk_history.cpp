#include "history/disk_history.h"

#include "base/console.h"
#include "base/shared_open.h"

namespace vornalis {

using namespace std::string_view_literals;

char DriveLetterOf(const DriveRecord& drive) {
  return drive.RootPathName.size() != 0 ? drive.RootPathName.text[0] : '\0';
}

DiskHistoryRecord MakeDiskHistoryRecord(const DriveRecord& drive) {
  return {FreeBytesOf(drive), TotalBytesOf(drive), DriveLetterOf(drive)};
}

void EncodeDiskHistoryRecord(const DiskHistoryRecord& r, std::uint8_t out[9]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(r.FreeBytes >> (8 * i));
    out[4 + i] = static_cast<std::uint8_t>(r.TotalBytes >> (8 * i));
  }
  out[8] = static_cast<std::uint8_t>(r.DriveLetter);
}

DiskHistoryRecord DecodeDiskHistoryRecord(const std::uint8_t in[9]) {
  DiskHistoryRecord r{0, 0, static_cast<char>(in[8])};
  for (int i = 0; i < 4; ++i) {
    r.FreeBytes |= std::uint32_t{in[i]} << (8 * i);
    r.TotalBytes |= std::uint32_t{in[4 + i]} << (8 * i);
  }
  return r;
}

namespace {

// Opened (or created) and then emptied, not created anew: Windows refuses
// CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL on an existing hidden or system
// file, and a user may well hide savedrv.qdx. OPEN_ALWAYS takes the file as
// it is, attributes and all, and leaves the new handle's pointer at 0, where
// SetEndOfFile empties it. Either step failing is the create failing: a file
// that could not be emptied is closed again and left as it was, so it never
// holds its old records after the new ones.
FileHandle CreateDiskHistory(Platform& platform) {
  const FileHandle file = OpenFileWaitingOutSharing(
      platform, kDiskHistoryFileName, kGenericRead | kGenericWrite,
      kFileShareRead | kFileShareWrite, kOpenAlways, kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle() || platform.Truncate(file)) return file;
  platform.Close(file);
  return InvalidFileHandle();
}

}  // namespace

bool WriteDiskHistory(Platform& platform, const DriveTable& drives) {
  const FileHandle file = CreateDiskHistory(platform);
  if (file == InvalidFileHandle()) {
    PrintLine(platform, "Error : can`t create disk data file"sv);
    return false;
  }
  std::uint8_t bytes[kDriveTableCapacity * kDiskHistoryRecordSize];
  const std::uint32_t count =
      drives.Count < kDriveTableCapacity ? drives.Count : kDriveTableCapacity;
  for (std::uint32_t i = 0; i < count; ++i) {
    EncodeDiskHistoryRecord(MakeDiskHistoryRecord(drives.Entries[i]),
                            bytes + i * kDiskHistoryRecordSize);
  }
  // Failures of the write and the close are not reported: the next run then
  // simply finds less history.
  std::uint32_t written = 0;
  // Never 0 in a run (a run without a surveyed drive ends before the history
  // is written); a table without drives writes nothing.
  if (count != 0) platform.Write(file, bytes, count * kDiskHistoryRecordSize, &written);
  platform.Close(file);
  return true;
}

DiskHistoryReader OpenDiskHistory(Platform& platform) {
  DiskHistoryReader reader{&platform, InvalidFileHandle(), false, 0, false};
  reader.File = OpenFileWaitingOutSharing(
      platform, kDiskHistoryFileName, kGenericRead | kGenericWrite,
      kFileShareRead | kFileShareWrite, kOpenExisting, kFileAttributeNormal, nullptr);
  reader.HistoryPresent = reader.File != InvalidFileHandle();
  return reader;
}

bool ReadDiskHistoryRecord(DiskHistoryReader& reader, const DriveRecord& drive,
                           DiskHistoryRecord* record) {
  if (!reader.HistoryPresent) return false;
  if (reader.Reposition) {
    if (reader.Platform->Seek(reader.File, static_cast<std::int32_t>(reader.NextRecord),
                              kFileBegin) == kInvalidSetFilePointer) {
      // This drive's record cannot be reached; the next drive tries again.
      reader.NextRecord += kDiskHistoryRecordSize;
      return false;
    }
    reader.Reposition = false;
  }
  reader.NextRecord += kDiskHistoryRecordSize;
  std::uint8_t bytes[kDiskHistoryRecordSize];
  std::uint32_t got = 0;
  if (!reader.Platform->Read(reader.File, bytes, kDiskHistoryRecordSize, &got)) {
    reader.Reposition = true;
    return false;
  }
  if (got != kDiskHistoryRecordSize) return false;
  const DiskHistoryRecord r = DecodeDiskHistoryRecord(bytes);
  if (r.DriveLetter != DriveLetterOf(drive)) return false;
  *record = r;
  return true;
}

void CloseDiskHistory(DiskHistoryReader& reader) {
  if (reader.HistoryPresent) reader.Platform->Close(reader.File);
  reader.HistoryPresent = false;
  reader.File = InvalidFileHandle();
}

}  // namespace vornalis
