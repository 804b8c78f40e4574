#include "plugin/drive_table.h"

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

}  // namespace vornalis
