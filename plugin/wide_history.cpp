#include "plugin/wide_history.h"

#include "plugin/shared_open.h"

namespace vornalis {
namespace {

constexpr std::uint8_t kSignature[4] = {'V', 'W', 'S', '1'};

void Put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[i]} << (8 * i);
  return v;
}

// FNV-1a over the file but its own four bytes at offset 8.
std::uint32_t Checksum(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint32_t h = 2166136261u;
  for (std::uint32_t i = 0; i < size; ++i) {
    if (i >= 8 && i < kWideHistoryHeaderSize) continue;
    h = (h ^ bytes[i]) * 16777619u;
  }
  return h;
}

}  // namespace

bool WideSizesRequested(Platform& sys) {
  // Room for "1" and its zero: a longer value answers with the size it needs
  // and stores nothing, so only "1" itself answers 1.
  char value[2] = {'\0', '\0'};
  return sys.EnvironmentVariable(kWideSizesVariable, value, sizeof value) == 1 && value[0] == '1';
}

WideHistoryRecord MakeWideHistoryRecord(const DriveRecord& drive) {
  return {drive.SectorsPerCluster, drive.BytesPerSector, drive.NumberOfFreeClusters,
          drive.TotalNumberOfClusters, DriveLetterOf(drive)};
}

std::uint32_t EncodeWideHistory(const DriveTable& drives, std::uint8_t out[kWideHistoryMaxSize]) {
  const std::uint32_t count =
      drives.Count < kDriveTableCapacity ? drives.Count : kDriveTableCapacity;
  for (int i = 0; i < 4; ++i) out[i] = kSignature[i];
  Put32(out + 4, count);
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

void WriteWideHistory(Platform& sys, const DriveTable& drives) {
  // Opened as it is (a user may hide it, as savedrv.qdx), then emptied. When
  // the cut fails the write still goes over the old bytes from the start: a
  // file as long as before then holds only this run's bytes, and a longer one
  // keeps a tail that makes its length wrong, so it is never used.
  const FileHandle file = OpenFileWaitingOutSharing(sys, kWideHistoryFileName, kGenericWrite,
                                                    kFileShareRead | kFileShareWrite, kOpenAlways,
                                                    kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle()) return;
  sys.Truncate(file);
  std::uint8_t bytes[kWideHistoryMaxSize];
  const std::uint32_t size = EncodeWideHistory(drives, bytes);
  std::uint32_t written = 0;
  sys.Write(file, bytes, size, &written);
  sys.Close(file);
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

void ReadWideHistory(Platform& sys, WideHistory& history) {
  history.Count = 0;
  const FileHandle file = OpenFileWaitingOutSharing(sys, kWideHistoryFileName, kGenericRead,
                                                    kFileShareRead | kFileShareWrite, kOpenExisting,
                                                    kFileAttributeNormal, nullptr);
  if (file == InvalidFileHandle()) return;
  std::uint32_t got = 0;
  const bool ok = sys.Read(file, history.Bytes, sizeof history.Bytes, &got);
  sys.Close(file);
  // Never past the buffer, whatever count the system answers with.
  if (ok) AcceptWideHistory(history, got < sizeof history.Bytes ? got : sizeof history.Bytes);
}

bool WideRecordFor(const WideHistory& history, std::uint32_t index, const DiskHistoryRecord& narrow,
                   WideHistoryRecord* record) {
  if (index >= history.Count) return false;
  const std::uint8_t* at = history.Bytes + kWideHistoryHeaderSize + index * kWideHistoryRecordSize;
  const WideHistoryRecord r{Get32(at), Get32(at + 4), Get32(at + 8), Get32(at + 12),
                            static_cast<char>(at[16])};
  // The same products the exact mode wraps: the counts must give exactly the
  // 32-bit record that savedrv.qdx holds for this drive.
  const std::uint32_t cluster = r.SectorsPerCluster * r.BytesPerSector;
  if (r.DriveLetter != narrow.DriveLetter || r.FreeClusters * cluster != narrow.FreeBytes ||
      r.TotalClusters * cluster != narrow.TotalBytes) {
    return false;
  }
  *record = r;
  return true;
}

}  // namespace vornalis
