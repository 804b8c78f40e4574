#include "history/wide_history.h"

#include "base/shared_open.h"

namespace vornalis {
namespace {

// The second layout: the first had no last-write time of savedrv.qdx, and a
// file of it is simply not used.
constexpr std::uint8_t kSignature[4] = {'V', 'W', 'S', '2'};
constexpr std::uint32_t kWriteTimeOffset = 12;

void Put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[i]} << (8 * i);
  return v;
}

std::uint64_t Get64(const std::uint8_t* in) {
  return std::uint64_t{Get32(in)} | std::uint64_t{Get32(in + 4)} << 32;
}

constexpr std::uint64_t kBelow4GiB = std::uint64_t{1} << 32;

// FNV-1a over the file but its own four bytes at offset 8.
std::uint32_t Checksum(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint32_t h = 2166136261u;
  for (std::uint32_t i = 0; i < size; ++i) {
    if (i >= 8 && i < 12) continue;
    h = (h ^ bytes[i]) * 16777619u;
  }
  return h;
}

}  // namespace

WideHistoryRecord MakeWideHistoryRecord(const DriveRecord& drive) {
  return {drive.SectorsPerCluster, drive.BytesPerSector, drive.NumberOfFreeClusters,
          drive.TotalNumberOfClusters, DriveLetterOf(drive)};
}

std::uint32_t EncodeWideHistory(const DriveTable& drives, std::uint64_t historyWriteTime,
                                std::uint8_t out[kWideHistoryMaxSize]) {
  const std::uint32_t count =
      drives.Count < kDriveTableCapacity ? drives.Count : kDriveTableCapacity;
  for (int i = 0; i < 4; ++i) out[i] = kSignature[i];
  Put32(out + 4, count);
  Put32(out + kWriteTimeOffset, static_cast<std::uint32_t>(historyWriteTime));
  Put32(out + kWriteTimeOffset + 4, static_cast<std::uint32_t>(historyWriteTime >> 32));
  for (std::uint32_t i = 0; i < count; ++i) {
    const WideHistoryRecord r = MakeWideHistoryRecord(drives.Entries[i]);
    std::uint8_t* at = out + kWideHistoryHeaderSize + i * kWideHistoryRecordSize;
    Put32(at, r.SectorsPerCluster);
    Put32(at + 4, r.BytesPerSector);
    Put32(at + 8, r.FreeClusters);
    Put32(at + 12, r.TotalClusters);
    at[16] = static_cast<std::uint8_t>(r.DriveLetter);
  }
  const std::uint32_t size = kWideHistoryHeaderSize + count * kWideHistoryRecordSize;
  Put32(out + 8, Checksum(out, size));
  return size;
}

bool DiskHistoryWriteTime(Platform& platform, std::uint64_t* lastWrite) {
  // GetFileTime needs a handle with read access; sharing both ways, so that
  // nothing is kept out for the moment it is open.
  *lastWrite = 0;
  const FileHandle file = OpenFileWaitingOutSharing(platform, kDiskHistoryFileName, kGenericRead,
                                                    kFileShareRead | kFileShareWrite, kOpenExisting,
                                                    kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle()) return false;
  const bool ok = platform.FileWriteTime(file, lastWrite);
  platform.Close(file);
  return ok && *lastWrite != 0;
}

void WriteWideHistory(Platform& platform, const DriveTable& drives) {
  // savedrv.qdx is written and closed by now, so its time is final. Without
  // it the file is still written, with a time of 0, which no savedrv.qdx
  // has: the old file's time would match no longer either, but a file that
  // says so itself leaves nothing to chance.
  std::uint64_t historyWriteTime = 0;
  if (!DiskHistoryWriteTime(platform, &historyWriteTime)) historyWriteTime = 0;
  // Opened as it is (a user may hide it, as savedrv.qdx), then emptied. When
  // the cut fails the write still goes over the old bytes from the start: a
  // file as long as before then holds only this run's bytes, and a longer one
  // keeps a tail that makes its length wrong, so it is never used.
  const FileHandle file = OpenFileWaitingOutSharing(platform, kWideHistoryFileName, kGenericWrite,
                                                    kFileShareRead | kFileShareWrite, kOpenAlways,
                                                    kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle()) return;
  platform.Truncate(file);
  std::uint8_t bytes[kWideHistoryMaxSize];
  const std::uint32_t size = EncodeWideHistory(drives, historyWriteTime, bytes);
  std::uint32_t written = 0;
  platform.Write(file, bytes, size, &written);
  platform.Close(file);
}

void AcceptWideHistory(WideHistory& history, std::uint32_t size) {
  history.Count = 0;
  if (size < kWideHistoryHeaderSize || size > kWideHistoryMaxSize) return;
  for (int i = 0; i < 4; ++i) {
    if (history.Bytes[i] != kSignature[i]) return;
  }
  const std::uint32_t count = Get32(history.Bytes + 4);
  if (count == 0 || count > kDriveTableCapacity) return;
  if (size != kWideHistoryHeaderSize + count * kWideHistoryRecordSize) return;
  if (Get32(history.Bytes + 8) != Checksum(history.Bytes, size)) return;
  history.Count = count;
}

bool WrittenBeside(const WideHistory& history, std::uint64_t historyWriteTime) {
  return history.Count != 0 && historyWriteTime != 0 &&
         Get64(history.Bytes + kWriteTimeOffset) == historyWriteTime;
}

void ReadWideHistory(Platform& platform, WideHistory& history) {
  history.Count = 0;
  history.SameHistory = false;
  const FileHandle file = OpenFileWaitingOutSharing(platform, kWideHistoryFileName, kGenericRead,
                                                    kFileShareRead | kFileShareWrite, kOpenExisting,
                                                    kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle()) return;
  std::uint32_t got = 0;
  const bool ok = platform.Read(file, history.Bytes, sizeof history.Bytes, &got);
  platform.Close(file);
  // Never past the buffer, whatever count the system answers with.
  if (ok) AcceptWideHistory(history, got < sizeof history.Bytes ? got : sizeof history.Bytes);
  // Only a usable file has a time to compare with.
  std::uint64_t historyWriteTime = 0;
  if (history.Count != 0 && DiskHistoryWriteTime(platform, &historyWriteTime)) {
    history.SameHistory = WrittenBeside(history, historyWriteTime);
  }
}

bool WideRecordFor(const WideHistory& history, std::uint32_t index, const DiskHistoryRecord& narrow,
                   const DriveRecord& drive, WideHistoryRecord* record) {
  if (index >= history.Count) return false;
  const std::uint8_t* at = history.Bytes + kWideHistoryHeaderSize + index * kWideHistoryRecordSize;
  const WideHistoryRecord r{Get32(at), Get32(at + 4), Get32(at + 8), Get32(at + 12),
                            static_cast<char>(at[16])};
  // The same products the 32-bit mode wraps: the counts must give exactly the
  // 32-bit record that savedrv.qdx holds for this drive.
  const std::uint32_t cluster = r.SectorsPerCluster * r.BytesPerSector;
  if (r.DriveLetter != narrow.DriveLetter || r.FreeClusters * cluster != narrow.FreeBytes ||
      r.TotalClusters * cluster != narrow.TotalBytes) {
    return false;
  }
  if (!history.SameHistory) {
    // savedrv.qdx was written since (or its time is not to be had): the twin
    // may hide multiples of 4 GiB, unless the drive is below 4 GiB at both
    // ends of the gap. Its total now is the cluster counts' too, like for
    // like with the record's, whatever GetDiskFreeSpaceExA answered.
    const WideSize free = WideClusterBytes(r.FreeClusters, r.SectorsPerCluster, r.BytesPerSector);
    const WideSize total = WideClusterBytes(r.TotalClusters, r.SectorsPerCluster, r.BytesPerSector);
    const WideSize now = WideClusterBytes(drive.TotalNumberOfClusters, drive.SectorsPerCluster,
                                          drive.BytesPerSector);
    if (!free.Known || !total.Known || !now.Known || free.Bytes >= kBelow4GiB ||
        total.Bytes >= kBelow4GiB || now.Bytes != total.Bytes) {
      return false;
    }
  }
  *record = r;
  return true;
}

}  // namespace vornalis
