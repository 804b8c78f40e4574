#include "report/disk_information.h"

#include <algorithm>
#include <iterator>

namespace vornalis {

CellText FormatHex32(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  CellText t;
  t.clear();
  for (int shift = 28; shift >= 0; shift -= 4) t.append(kDigits[(value >> shift) & 0xF]);
  return t;
}

namespace {

class InfoRows final : public RowTextSource {
 public:
  void Texts(const DriveRecord& d, std::span<std::string_view> texts) override {
    Serial_ = FormatHex32(d.VolumeSerialNumber);
    Sector_ = Decimal(d.BytesPerSector);
    Cluster_ = Decimal(d.SectorsPerCluster);
    Free_ = Decimal(d.NumberOfFreeClusters);
    Total_ = Decimal(d.TotalNumberOfClusters);
    // Bytes per sector before sectors per cluster: the order of the titles.
    const std::string_view row[] = {
        d.RootPathName.view(), d.VolumeName.view(), d.FileSystemName.view(),
        Serial_.view(),        Sector_.view(),      Cluster_.view(),
        Free_.view(),          Total_.view(),
    };
    static_assert(std::size(row) == std::size(DiskInfoColumns));
    std::copy(std::begin(row), std::end(row), texts.begin());
  }

 private:
  CellText Serial_, Sector_, Cluster_, Free_, Total_;
};

}  // namespace

void WriteDiskInformationReport(const ReportContext& context, std::int32_t legendFlag) {
  static constexpr ReportTable kTable{"Disk information", DiskInfoColumns, DiskInfoLegend};
  InfoRows rows;
  WriteReport(context, kTable, legendFlag, rows);
}

}  // namespace vornalis
