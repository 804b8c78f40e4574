// The wide mode's history file. "savedrv.qdx" holds the sizes
// wrapped to 32 bits, byte for byte as every reader of it expects; the wide
// mode keeps the cluster counts of each record beside it, in "savedrv.qdw",
// so that a later wide run knows the previous sizes exactly. A run in the
// 32-bit mode neither reads nor writes that file.
#pragma once

#include <cstdint>

#include "base/drive_table.h"
#include "history/disk_history.h"
#include "platform/platform.h"

namespace vornalis {

// "savedrv.qdw", little-endian throughout:
//   offset 0   4 bytes  'V' 'W' 'S' '2'
//   offset 4   4 bytes  n, the number of records (1 to 32)
//   offset 8   4 bytes  FNV-1a (32 bits) of every other byte of the file
//   offset 12  8 bytes  savedrv.qdx's last-write time (a FILETIME) as read
//                       right after this run wrote and closed it; 0 when
//                       it could not be read
//   offset 20  n records of 17 bytes, in the order of savedrv.qdx's records:
//     0  SectorsPerCluster   4  BytesPerSector
//     8  NumberOfFreeClusters  12  TotalNumberOfClusters   16  DriveLetter
// The file is exactly 20 + 17 n bytes long. A record is used only for the
// drive whose savedrv.qdx record matched at the same position, and only when
// its counts give that record's two 32-bit sizes and its letter is that
// record's: its twin.
//
// A twin alone does not prove that savedrv.qdx is still the one this file
// was written beside: a 32-bit run in between rewrites savedrv.qdx, and
// when the drive's sizes both moved by multiples of 4 GiB (a 4 GiB file
// deleted) its record comes out byte for byte the same. So the file carries
// savedrv.qdx's last-write time, and a later wide run compares it with the
// time savedrv.qdx has then. The same time: no run wrote savedrv.qdx since,
// and a twin is the previous run's record. Any other time, or none to be
// had: some run wrote it since, and a twin is used only when nothing can
// have wrapped in between: its free and total sizes are below 4 GiB and its
// total is the drive's total now. A drive of one size below 4 GiB at both
// ends cannot have had 4 GiB more free in between; a larger drive can, so
// its cells that compare show "n/a". A time of 0 is never taken as read.
//
// Why the time and not the bytes or the file's identity: the 32-bit mode must
// write savedrv.qdx as it always has and never look at this file, so the
// only trace it leaves is what the file system records of every write. The
// last-write time is that trace ("last written to, truncated, or overwritten
// (for example, with WriteFile or SetEndOfFile)", GetFileTime's page), and
// it is read on a fresh handle after the close, since Microsoft's "File
// Times" page guarantees a time stamp only once the handle that made the
// change is closed. Where the file system records it coarsely (FAT: 2
// seconds) a 32-bit run within the same 2 seconds goes unseen; FAT keeps
// local time, so a change of time zone or daylight saving time between the
// runs gives another time, which only ever costs "n/a" once.
inline constexpr const char* kWideHistoryFileName = "savedrv.qdw";
inline constexpr std::uint32_t kWideHistoryHeaderSize = 20;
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

// A drive's record: its cluster counts (GetDiskFreeSpaceA's), in the wide mode
// too, where the sizes shown now are GetDiskFreeSpaceExA's
// (base/drive_table.h). The counts are what savedrv.qdx's 32-bit sizes are
// made of, so a twin is still found by multiplying them out; and the previous
// sizes made from them stand beside the current ones in the comparing cells.
// The two agree because Microsoft documents both queries for the same user:
// GetDiskFreeSpaceA's free clusters are those "available to the user who is
// associated with the calling thread", which "may be less than the total
// number of free clusters on the disk" where per-user disk quotas are in use,
// and its total clusters likewise; GetDiskFreeSpaceExA's
// lpFreeBytesAvailableToCaller and lpTotalNumberOfBytes say the same of bytes
// (their pages, Microsoft Learn). So with quotas or without, the counts
// multiplied out are the bytes the wide mode shows, and the % cell compares a
// user's free space with the same user's. Where they can differ:
// - Windows 95 and 98, where "GetDiskFreeSpace cannot report volume sizes
//   that are greater than 2 GB" ("Obtaining Volume Information", Microsoft
//   Learn): a record of a larger drive holds the capped counts, so its Last
//   Free and Last Used cells show at most 2 GiB and the % cell compares that
//   with the true free size;
// - a volume of more clusters than GetDiskFreeSpaceA's 32-bit counts hold
//   (NTFS and exFAT stay below 2^32; nothing here is known of others): its
//   counts cannot be its sizes, and neither can the record's.
WideHistoryRecord MakeWideHistoryRecord(const DriveRecord& drive);

// The whole file for these drives (at most 32) beside a savedrv.qdx of that
// last-write time; returns its length.
std::uint32_t EncodeWideHistory(const DriveTable& drives, std::uint64_t historyWriteTime,
                                std::uint8_t out[kWideHistoryMaxSize]);

// savedrv.qdx's last-write time, read on a handle of its own (opened for
// reading, shared, closed again); false when it cannot be had or is 0.
bool DiskHistoryWriteTime(Platform& platform, std::uint64_t* lastWrite);

// Creates or overwrites the file with the records of every drive and the
// last-write time of savedrv.qdx; called after savedrv.qdx was written and
// closed. Every failure is silent: the next wide run then finds no usable
// record (or, without the time, no time that matches) and shows "n/a" where
// it would compare.
void WriteWideHistory(Platform& platform, const DriveTable& drives);

// The file as read at the start of the size section, checked as a whole.
struct WideHistory {
  // One byte more than the longest file, so that a longer one is seen.
  std::uint8_t Bytes[kWideHistoryMaxSize + 1];
  std::uint32_t Count;  // 0 when the file is missing, short, long or damaged
  // savedrv.qdx still has the last-write time the file carries.
  bool SameHistory;
};

// Opens, reads in one read and closes the file, then reads savedrv.qdx's
// last-write time; every failure is silent and leaves no record (the file)
// or no proof that savedrv.qdx is the same (the time).
void ReadWideHistory(Platform& platform, WideHistory& history);
// Checks bytes as read from the file: the header, the length and the sum.
void AcceptWideHistory(WideHistory& history, std::uint32_t size);
// Whether the file was written beside savedrv.qdx as it is now, of that
// last-write time.
bool WrittenBeside(const WideHistory& history, std::uint64_t historyWriteTime);

// The record at `index` when the file has it and it is the previous sizes of
// `drive`: the twin of `narrow`, the savedrv.qdx record matched at the same
// position, and either that savedrv.qdx is the one the file was written
// beside or the record's sizes are below 4 GiB and its total is the drive's
// total now.
bool WideRecordFor(const WideHistory& history, std::uint32_t index, const DiskHistoryRecord& narrow,
                   const DriveRecord& drive, WideHistoryRecord* record);

}  // namespace vornalis
