#include "plugin/drive_survey.h"

#include <cstring>

#include "base/console.h"

namespace vornalis {

using namespace std::string_view_literals;

namespace {

constexpr std::uint32_t kQueryBufferSize = 250;

// The text in a receive buffer up to its terminating zero, never past the
// buffer even when the system left no zero in it.
std::string_view BufferText(const char* buffer) {
  const void* zero = std::memchr(buffer, '\0', kQueryBufferSize);
  return {buffer, zero != nullptr
                      ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer)
                      : kQueryBufferSize};
}

}  // namespace

bool SurveyDrives(Platform& platform, const DriveList& list, DriveTable& drives, bool wideSizes) {
  drives.Count = 0;
  bool fits = true;
  for (std::uint32_t i = 0; i < list.Count; ++i) {
    const Text255& entry = list.Entries[i];
    const ZeroTerminated root(entry.view());
    if (platform.DriveType(root.c_str()) != kDriveFixed) continue;

    char volumeName[kQueryBufferSize];
    char fileSystemName[kQueryBufferSize];
    volumeName[0] = fileSystemName[0] = '\0';
    std::uint32_t serial = 0;
    if (!platform.VolumeInformation(root.c_str(), volumeName, kQueryBufferSize, &serial,
                                    fileSystemName, kQueryBufferSize)) {
      PrintLine(platform, "Error: WinApi GetVolumeInformation filed when has call for "sv,
                entry.view());
      continue;
    }
    std::uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    if (!platform.DiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &totalClusters)) {
      PrintLine(platform, "Error: WinApi GetDiskFreeSpace filed when has call for "sv,
                entry.view());
      continue;
    }
    // A full table drops the drive; the survey still goes on, so that the
    // later entries' error lines are printed.
    if (drives.Count == kDriveTableCapacity) {
      fits = false;
      continue;
    }

    DriveRecord& d = drives.Entries[drives.Count++];
    d.RootPathName.assign(entry.view());
    d.VolumeName.assign(BufferText(volumeName));
    d.VolumeSerialNumber = serial;
    d.FileSystemName.assign(BufferText(fileSystemName));
    d.SectorsPerCluster = spc;
    d.BytesPerSector = bps;
    d.NumberOfFreeClusters = freeClusters;
    d.TotalNumberOfClusters = totalClusters;
    // The wide mode's sizes come from the function Windows documents for
    // them: GetDiskFreeSpaceA "cannot report volume sizes that are greater
    // than 2 GB" on some systems, and programs that work with large drives
    // are to use GetDiskFreeSpaceExA ("Obtaining Volume Information",
    // Microsoft Learn). Asked only of a drive the table keeps. When it fails,
    // the drive stays: it answered everything savedrv.qdx and the disk
    // information need, and its wide sizes show "n/a". Nothing is printed,
    // since the wide mode never changes the console lines.
    d.ByteCounts = ByteCountQuery::NotAsked;
    if (wideSizes) {
      std::uint64_t totalFree = 0;
      d.ByteCounts = platform.DiskFreeSpaceEx(root.c_str(), &d.FreeBytesAvailableToCaller,
                                              &d.TotalNumberOfBytes, &totalFree)
                         ? ByteCountQuery::Answered
                         : ByteCountQuery::Failed;
    }
  }
  return fits;
}

}  // namespace vornalis
