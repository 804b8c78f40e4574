#include "report/disk_information.h"

#include "report/frame.h"

namespace vornalis {
namespace {

CellText Decimal(std::uint32_t v) {
  CellText t;
  t.clear();
  AppendDecimal(t, v);
  return t;
}

}  // namespace

CellText FormatHex32(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  CellText t;
  t.clear();
  for (int shift = 28; shift >= 0; shift -= 4) t.append(kDigits[(value >> shift) & 0xF]);
  return t;
}

CellText CenterLabel(std::string_view label) {
  constexpr std::size_t kWidth = 26;
  const std::size_t half = label.size() / 2;
  CellText t;
  t.clear();
  if (half < 12) t.append(' ', 12 - half);
  t.append(Prefix(label, kWidth - t.size()));
  t.append(' ', kWidth - t.size());
  return t;
}

void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag) {
  SectionFile file;
  if (!OpenReportSection(context, "Disk information", file)) return;

  const FrameCharSet& frame = context.Frame;
  const Text255 top = WriteTableHead(file, frame, DiskInfoColumns);

  for (std::uint32_t i = 0; i < context.Drives.Count; ++i) {
    const DriveRecord& d = context.Drives.Entries[i];
    // Bytes per sector before sectors per cluster: the order of the titles.
    const CellText cells[] = {
        FitRight(d.RootPathName.view(), 3),
        CenterLabel(d.VolumeName.view()),
        FitRight(d.FileSystemName.view(), 6),
        FitRight(FormatHex32(d.VolumeSerialNumber).view(), 6),
        FitRight(Decimal(d.BytesPerSector).view(), 6),
        FitRight(Decimal(d.SectorsPerCluster).view(), 5),
        FitRight(Decimal(d.NumberOfFreeClusters).view(), 9),
        FitRight(Decimal(d.TotalNumberOfClusters).view(), 9),
    };
    WriteDataRow(file, frame, cells);
  }

  WriteCenteredLine(file, BuildBottomLine(frame, top).view());
  CloseReportSection(file, legendFlag, DiskInfoLegend);
}

}  // namespace vornalis
