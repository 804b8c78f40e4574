// "savedrv.qdx": one 9-byte record per surveyed drive, carrying free and total
// size from one run to the next.
#pragma once

#include <cstdint>

#include "base/drive_table.h"
#include "platform/platform.h"

namespace vornalis {

inline constexpr const char* kDiskHistoryFileName = "savedrv.qdx";
inline constexpr std::uint32_t kDiskHistoryRecordSize = 9;

struct DiskHistoryRecord {
  std::uint32_t FreeBytes;
  std::uint32_t TotalBytes;
  char DriveLetter;
};

// The letter that a record carries for a drive: the first character of its
// root path, or the zero byte for an empty root path (which then matches only
// a record written for an empty root path).
char DriveLetterOf(const DriveRecord& drive);

DiskHistoryRecord MakeDiskHistoryRecord(const DriveRecord& drive);
void EncodeDiskHistoryRecord(const DiskHistoryRecord& record, std::uint8_t out[9]);
DiskHistoryRecord DecodeDiskHistoryRecord(const std::uint8_t in[9]);

// Creates or empties the file and writes every drive's record in one write.
// Answers whether the file was created (or emptied), whatever the write did.
bool WriteDiskHistory(Platform& platform, const DriveTable& drives);

struct DiskHistoryReader {
  vornalis::Platform* Platform;
  FileHandle File;
  bool HistoryPresent;
  // Where the next drive's record starts. A failed read leaves the file
  // pointer wherever the system left it, so the reader goes back to this
  // offset before reading again: records stay with their drives by position.
  std::uint32_t NextRecord;
  bool Reposition;
};

DiskHistoryReader OpenDiskHistory(Platform& platform);
// Reads the next record, which belongs to this drive by position; yields it
// only when all 9 bytes came in and its letter is the drive's, byte for byte.
// A record that does not match is used up all the same.
bool ReadDiskHistoryRecord(DiskHistoryReader& reader, const DriveRecord& drive,
                           DiskHistoryRecord* record);
void CloseDiskHistory(DiskHistoryReader& reader);

}  // namespace vornalis
