#include "base/drive_table.h"

namespace vornalis {

std::uint32_t FreeBytesOf(const DriveRecord& d) {
  return d.NumberOfFreeClusters * d.SectorsPerCluster * d.BytesPerSector;
}

std::uint32_t UsedBytesOf(const DriveRecord& d) {
  return (d.TotalNumberOfClusters - d.NumberOfFreeClusters) * d.SectorsPerCluster *
         d.BytesPerSector;
}

std::uint32_t TotalBytesOf(const DriveRecord& d) {
  return d.TotalNumberOfClusters * d.SectorsPerCluster * d.BytesPerSector;
}

WideSize WideClusterBytes(std::uint32_t clusters, std::uint32_t sectorsPerCluster,
                          std::uint32_t bytesPerSector) {
  // The cluster size is exact in 64 bits; the count times it is taken in two
  // 32-bit halves of the cluster size, so that a product of 2^64 or more is
  // seen rather than wrapped.
  const std::uint64_t cluster = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  const std::uint64_t low = clusters * (cluster & 0xFFFFFFFFu);
  const std::uint64_t high = clusters * (cluster >> 32);
  if ((high >> 32) != 0) return {0, false};
  const std::uint64_t bytes = low + (high << 32);
  if (bytes < low) return {0, false};
  return {bytes, true};
}

WideSize WideUsedClusterBytes(std::uint32_t freeClusters, std::uint32_t totalClusters,
                              std::uint32_t sectorsPerCluster, std::uint32_t bytesPerSector) {
  if (freeClusters > totalClusters) return {0, false};
  return WideClusterBytes(totalClusters - freeClusters, sectorsPerCluster, bytesPerSector);
}

WideSize WideFreeBytesOf(const DriveRecord& d) {
  if (d.ByteCounts == ByteCountQuery::NotAsked) {
    return WideClusterBytes(d.NumberOfFreeClusters, d.SectorsPerCluster, d.BytesPerSector);
  }
  return {d.FreeBytesAvailableToCaller, d.ByteCounts == ByteCountQuery::Answered};
}

WideSize WideUsedBytesOf(const DriveRecord& d) {
  if (d.ByteCounts == ByteCountQuery::NotAsked) {
    return WideUsedClusterBytes(d.NumberOfFreeClusters, d.TotalNumberOfClusters,
                                d.SectorsPerCluster, d.BytesPerSector);
  }
  if (d.ByteCounts == ByteCountQuery::Failed || d.FreeBytesAvailableToCaller > d.TotalNumberOfBytes)
    return {0, false};
  return {d.TotalNumberOfBytes - d.FreeBytesAvailableToCaller, true};
}

WideSize WideTotalBytesOf(const DriveRecord& d) {
  if (d.ByteCounts == ByteCountQuery::NotAsked) {
    return WideClusterBytes(d.TotalNumberOfClusters, d.SectorsPerCluster, d.BytesPerSector);
  }
  return {d.TotalNumberOfBytes, d.ByteCounts == ByteCountQuery::Answered};
}

}  // namespace vornalis
