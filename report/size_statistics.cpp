#include "report/size_statistics.h"

#include <algorithm>
#include <iterator>

#include "history/disk_history.h"
#include "history/wide_history.h"
#include "report/size_text.h"

namespace vornalis {
namespace {

// A wide size's text, or "n/a" where the counts give no true size.
CellText WideText(WideSize size) {
  CellText text;
  text.assign("n/a");
  return size.Known ? FormatWideSizeText(size.Bytes) : text;
}

class SizeRows final : public RowTextSource {
 public:
  SizeRows(Platform& platform, SizeMode mode)
      : Platform_(platform), Wide_(mode == SizeMode::Wide) {}

  void Start() override {
    History_ = OpenDiskHistory(Platform_);
    WideHistory_.Count = 0;
    WideHistory_.SameHistory = false;
    // The wide records are of use only beside the 32-bit ones.
    if (Wide_ && History_.HistoryPresent) ReadWideHistory(Platform_, WideHistory_);
  }

  void Texts(const DriveRecord& drive, std::span<std::string_view> texts) override {
    DiskHistoryRecord previous;
    const bool matched = ReadDiskHistoryRecord(History_, drive, &previous);
    const std::uint32_t row = Row_++;
    if (Wide_) {
      WideTexts(drive, matched, previous, row);
    } else {
      Bits32Texts(drive, matched, previous);
    }
    const std::string_view cells[] = {Disk_.view(),     LastFree_.view(), Free_.view(),
                                      LastUsed_.view(), Used_.view(),     Total_.view(),
                                      Change_.view()};
    static_assert(std::size(cells) == std::size(SizeStatisticsColumns));
    std::copy(std::begin(cells), std::end(cells), texts.begin());
  }

  void Finish() override { CloseDiskHistory(History_); }

 private:
  void Bits32Texts(const DriveRecord& drive, bool matched, const DiskHistoryRecord& previous) {
    const std::uint32_t free = FreeBytesOf(drive);
    Disk_.assign("  ");
    Disk_.append(drive.RootPathName.view());
    // Without the drive's record of the previous run there is nothing to
    // compare with.
    LastFree_.assign("n/a");
    LastUsed_ = Change_ = LastFree_;
    if (matched) {
      LastFree_ = FormatSizeText(previous.FreeBytes);
      LastUsed_ = FormatSizeText(previous.TotalBytes - previous.FreeBytes);
      Change_ = FormatFreeChange(previous.FreeBytes, free);
    }
    Free_ = FormatSizeText(free);
    Used_ = FormatSizeText(UsedBytesOf(drive));
    Total_ = FormatSizeText(TotalBytesOf(drive));
  }

  // The same cells from 64-bit sizes. The previous sizes come from the wide
  // record that belongs to the matched 32-bit one; without it they cannot be
  // known (the 32-bit record alone leaves any multiple of 4 GiB open), so the
  // cells that compare show "n/a", as for a drive without history.
  void WideTexts(const DriveRecord& drive, bool matched, const DiskHistoryRecord& previous,
                 std::uint32_t row) {
    const WideSize free = WideFreeBytesOf(drive);
    Disk_.assign("  ");
    Disk_.append(drive.RootPathName.view());
    LastFree_.assign("n/a");
    LastUsed_ = Change_ = LastFree_;
    WideHistoryRecord w;
    if (matched && WideRecordFor(WideHistory_, row, previous, drive, &w)) {
      const WideSize previousFree =
          WideClusterBytes(w.FreeClusters, w.SectorsPerCluster, w.BytesPerSector);
      LastFree_ = WideText(previousFree);
      LastUsed_ = WideText(WideUsedClusterBytes(w.FreeClusters, w.TotalClusters,
                                                w.SectorsPerCluster, w.BytesPerSector));
      if (previousFree.Known && free.Known) {
        Change_ = FormatFreeChange(previousFree.Bytes, free.Bytes);
      }
    }
    Free_ = WideText(free);
    Used_ = WideText(WideUsedBytesOf(drive));
    Total_ = WideText(WideTotalBytesOf(drive));
  }

  Platform& Platform_;
  const bool Wide_;
  std::uint32_t Row_ = 0;
  DiskHistoryReader History_{};
  WideHistory WideHistory_;
  CellText Disk_, LastFree_, Free_, LastUsed_, Used_, Total_, Change_;
};

}  // namespace

void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag,
                               SizeMode mode) {
  SizeRows rows(context.Platform, mode);
  WriteReport(context, {"Disk size statistics", SizeStatisticsColumns, SizeStatisticsLegend},
              legendFlag, rows);
}

}  // namespace vornalis
