#include "report/disk_information.h"

#include <iterator>

namespace vornalis {

void WriteHex32(CellText& cell, std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  cell.clear();
  for (int shift = 28; shift >= 0; shift -= 4) cell.append(kDigits[(value >> shift) & 0xF]);
}

CellText FormatHex32(std::uint32_t value) {
  CellText t;
  WriteHex32(t, value);
  return t;
}

namespace {

class InfoRows final : public RowTextSource {
 public:
  // The figures are written into the row's own cells.
  void Texts(const DriveRecord& d, std::span<std::string_view> texts) override {
    WriteHex32(Cells_[0], d.VolumeSerialNumber);
    // Bytes per sector before sectors per cluster: the order of the titles.
    const std::uint32_t figures[] = {d.BytesPerSector, d.SectorsPerCluster, d.NumberOfFreeClusters,
                                     d.TotalNumberOfClusters};
    for (std::uint32_t i = 0; i < std::size(figures); ++i) {
      Cells_[1 + i].clear();
      AppendDecimal(Cells_[1 + i], figures[i]);
    }
    texts[0] = d.RootPathName.view();
    texts[1] = d.VolumeName.view();
    texts[2] = d.FileSystemName.view();
    for (std::uint32_t i = 0; i < kCells; ++i) texts[3 + i] = Cells_[i].view();
  }

 private:
  // Serial number, sector, cluster, free and total figures.
  static constexpr std::uint32_t kCells = 5;
  static_assert(3 + kCells == std::size(DiskInfoColumns));
  CellText Cells_[kCells];
};

}  // namespace

void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag) {
  static constexpr ReportTable kTable{"Disk information", DiskInfoColumns, DiskInfoLegend};
  InfoRows rows;
  WriteReport(context, kTable, legendFlag, rows);
}

}  // namespace vornalis
