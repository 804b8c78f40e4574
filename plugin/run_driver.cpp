#include "plugin/run_driver.h"

#include <cstring>

#include "base/console.h"
#include "history/disk_history.h"
#include "history/wide_history.h"
#include "plugin/host_binding.h"
#include "plugin/parameters.h"
#include "plugin/version_record.h"
#include "report/disk_information.h"
#include "report/size_statistics.h"

namespace vornalis {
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

bool SurveyDrives(Platform& platform, const DriveList& list, DriveTable& drives) {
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
      PrintLine(platform, "Error: WinApi GetVolumeInformation filed when has call for ",
                entry.view());
      continue;
    }
    std::uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    if (!platform.DiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &totalClusters)) {
      PrintLine(platform, "Error: WinApi GetDiskFreeSpace filed when has call for ", entry.view());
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
  }
  return fits;
}

std::uint32_t RunPlugin(Platform& platform, RunState& state, const ResultFileRecord& result,
                        const PluginParamBlock& params) {
  // Asked for by the user for each run, before anything else of the run.
  state.WideSizes = WideSizesRequested(platform);
  PrintLine(platform, "Starting");
  PrintLine(platform, kProductLine);
  PrintLine(platform, kNotice);

  if (!BindHostLibrary(platform, params, state.Binding, state.InfoBlock, state.Frame))
    return kRunResult;
  // No template file: the sections' opens pass this.
  state.TemplateHandle = nullptr;

  if (!SplitDriveList(params.DriveListText.view(), state.List)) {
    PrintLine(platform, "Drive list holds more than 40 entries, the rest is ignored");
  }
  state.ReportMode = ReadNumber(params.ReportModeText.view());
  state.LegendFlag = ReadNumber(params.LegendFlagText.view());

  if (!SurveyDrives(platform, state.List, state.Drives)) {
    PrintLine(platform, "More than 32 fixed drives, the rest is ignored");
  }

  if (state.Drives.Count == 0) {
    PrintLine(platform,
              "All options failed. Can`t retreive information from params. Read documentation");
    PrintLine(platform, "Plug`in aborted");
    ReleaseHostLibrary(platform, state.Binding);
    return kRunResult;
  }

  const ReportContext context{platform,
                              result.ResultFilePath,
                              state.Frame,
                              state.Binding.WritePluginCaption,
                              state.TemplateHandle,
                              state.Drives,
                              state.Section};
  if (state.ReportMode == 1 || state.ReportMode == 2) {
    WriteSizeStatisticsReport(context, state.LegendFlag,
                              state.WideSizes ? SizeMode::Wide : SizeMode::Exact);
  }
  if (state.ReportMode == 2 || state.ReportMode == 3) {
    WriteDiskInformationReport(context, state.LegendFlag);
  }

  // The wide records are written only beside a savedrv.qdx of this run; when
  // that could not be created, the old pair stays together.
  if (WriteDiskHistory(platform, state.Drives) && state.WideSizes)
    WriteWideHistory(platform, state.Drives);
  ReleaseHostLibrary(platform, state.Binding);
  PrintLine(platform, "Done");
  return kRunResult;
}

}  // namespace vornalis
