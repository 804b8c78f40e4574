// The drives of a run: the list of root paths taken from the drive list text,
// and the table of the fixed drives that answered both queries, with the byte
// counts that the reports and the history file show of each.
#pragma once

#include <cstdint>

#include "plugin/counted_string.h"

namespace vornalis {

inline constexpr std::uint32_t kDriveListCapacity = 40;
inline constexpr std::uint32_t kDriveTableCapacity = 32;

struct DriveList {
  Text255 Entries[kDriveListCapacity];
  std::uint32_t Count;
};

struct DriveRecord {
  Text255 RootPathName;
  Text255 VolumeName;
  std::uint32_t VolumeSerialNumber;
  CountedString<15> FileSystemName;
  std::uint32_t SectorsPerCluster;
  std::uint32_t BytesPerSector;
  std::uint32_t NumberOfFreeClusters;
  std::uint32_t TotalNumberOfClusters;
};

// Entries[0] is the first surveyed drive; Count is the DriveCount of the run.
struct DriveTable {
  DriveRecord Entries[kDriveTableCapacity];
  std::uint32_t Count;
};

// Sizes in 32 bits: the products wrap modulo 2^32, as the history file stores
// them.
std::uint32_t FreeBytesOf(const DriveRecord& drive);
std::uint32_t UsedBytesOf(const DriveRecord& drive);
std::uint32_t TotalBytesOf(const DriveRecord& drive);

}  // namespace vornalis
