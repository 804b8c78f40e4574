// The wide mode's switch and its history file. "savedrv.qdx" holds the sizes
// wrapped to 32 bits, byte for byte as every reader of it expects; the wide
// mode keeps the cluster counts of each record beside it, in "savedrv.qdw",
// so that a later wide run knows the previous sizes exactly. An exact-mode
// run neither reads nor writes that file.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/disk_history.h"
#include "plugin/drive_table.h"

namespace vornalis {

// Set to exactly "1" for the host process, it turns the wide mode on.
inline constexpr const char* kWideSizesVariable = "VORNALIS_WIDE_SIZES";

// Reads the variable once; any other value, none, or a failed read is the
// exact mode.
bool WideSizesRequested(Platform& sys);

// "savedrv.qdw", little-endian throughout:
//   offset 0   4 bytes  'V' 'W' 'S' '1'
//   offset 4   4 bytes  n, the number of records (1 to 32)
//   offset 8   4 bytes  FNV-1a (32 bits) of every other byte of the file
//   offset 12  n records of 17 bytes, in the order of savedrv.qdx's records:
//     0  SectorsPerCluster   4  BytesPerSector
//     8  NumberOfFreeClusters  12  TotalNumberOfClusters   16  DriveLetter
// The file is exactly 12 + 17 n bytes long. A record is used only for the
// drive whose savedrv.qdx record matched at the same position, and only when
// its counts give that record's two 32-bit sizes and its letter is that
// record's: so it is known to be the same run's record of the same drive.
inline constexpr const char* kWideHistoryFileName = "savedrv.qdw";
inline constexpr std::uint32_t kWideHistoryHeaderSize = 12;
inline constexpr std::uint32_t kWideHistoryRecordSize = 17;
inline constexpr std::uint32_t kWideHistoryMaxSize =
    kWideHistoryHeaderSize + kWideHistoryRecordSize * kDriveTableCapacity;

struct WideHistoryRecord {
  std::uint32_t SectorsPerCluster;
  std::uint32_t BytesPerSector;
  std::uint32_t FreeClusters;
  std::uint32_t TotalClusters;
  char DriveLetter;
};

WideHistoryRecord MakeWideHistoryRecord(const DriveRecord& drive);

// The whole file for these drives (at most 32); returns its length.
std::uint32_t EncodeWideHistory(const DriveTable& drives, std::uint8_t out[kWideHistoryMaxSize]);

// Creates or overwrites the file with the records of every drive; called after
// savedrv.qdx was created. Every failure is silent: the next wide run then
// finds no usable record and shows "n/a" where it would compare.
void WriteWideHistory(Platform& sys, const DriveTable& drives);

// The file as read at the start of the size section, checked as a whole.
struct WideHistory {
  // One byte more than the longest file, so that a longer one is seen.
  std::uint8_t Bytes[kWideHistoryMaxSize + 1];
  std::uint32_t Count;  // 0 when the file is missing, short, long or damaged
};

// Opens, reads in one read and closes the file; every failure is silent and
// leaves no record.
void ReadWideHistory(Platform& sys, WideHistory& history);
// Checks bytes as read from the file: the header, the length and the sum.
void AcceptWideHistory(WideHistory& history, std::uint32_t size);

// The record at `index` when the file has it and it belongs to `narrow`, the
// savedrv.qdx record matched at the same position.
bool WideRecordFor(const WideHistory& history, std::uint32_t index, const DiskHistoryRecord& narrow,
                   WideHistoryRecord* record);

}  // namespace vornalis
