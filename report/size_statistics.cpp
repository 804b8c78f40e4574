#include "report/size_statistics.h"

#include <algorithm>
#include <iterator>

#include "history/disk_history.h"
#include "history/wide_history.h"
#include "report/x87_percent.h"

namespace vornalis {
namespace {

// A fixed-point number with `decimals` digits after the point, from its value
// in units of the last digit.
void AppendFixed(CellText& out, std::uint64_t units, std::uint32_t decimals) {
  std::uint64_t scale = 1;
  for (std::uint32_t i = 0; i < decimals; ++i) scale *= 10;
  AppendDecimal(out, static_cast<std::uint32_t>(units / scale));
  out.append('.');
  std::uint64_t rest = units % scale;
  for (std::uint32_t i = 0; i < decimals; ++i) {
    scale /= 10;
    out.append(static_cast<char>('0' + rest / scale));
    rest %= scale;
  }
}

constexpr char kUnitLetters[] = "bKMGTPE";
constexpr int kMegabytes = 2;
constexpr int kExabytes = 6;

// v / 2^s to the nearest whole number, a tie to the even one (1 <= s <= 60).
std::uint64_t NearestEven(std::uint64_t v, int s) {
  const std::uint64_t q = v >> s, r = v & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  return q + ((r > half || (r == half && (q & 1) != 0)) ? 1 : 0);
}

// v * 1000 / 2^s in thousandths, half up (10 <= s <= 60), exact: the whole
// part and the fraction apart, the fraction's product with 1000 in two 64-bit
// halves, since it can pass 64 bits.
std::uint64_t ThousandthsHalfUp(std::uint64_t v, int s) {
  const std::uint64_t r = v & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t low = (r & 0xFFFFFFFFu) * 1000, high = (r >> 32) * 1000;
  std::uint64_t lo = low + (high << 32);
  std::uint64_t hi = (high >> 32) + (lo < low ? 1 : 0);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  lo += half;
  hi += lo < half ? 1 : 0;
  return (v >> s) * 1000 + ((lo >> s) | (hi << (64 - s)));
}

// Bytes below 1000; from there the first unit from K on whose rounded value
// is at most 1000, or the last unit allowed, with three decimals.
CellText SizeText(std::uint64_t v, int lastUnit) {
  CellText text;
  text.clear();
  if (v < 1000) {
    AppendDecimal(text, static_cast<std::uint32_t>(v));
    text.append('b');
    return text;
  }
  // Exactly 1000 bytes also take the K form (0.977K): one text form for
  // every size from 1000 bytes on.
  int unit = 1;
  while (unit < lastUnit && NearestEven(v, 10 * unit) > 1000) ++unit;
  AppendFixed(text, ThousandthsHalfUp(v, 10 * unit), 3);
  text.append(kUnitLetters[unit]);
  return text;
}

}  // namespace

CellText FormatSizeText(std::uint32_t v) { return SizeText(v, kMegabytes); }

CellText FormatWideSizeText(std::uint64_t v) { return SizeText(v, kExabytes); }

CellText FormatFreeChange(std::uint64_t previousFree, std::uint64_t currentFree) {
  CellText text;
  text.clear();
  const bool shrank = currentFree < previousFree;
  text.append(shrank ? '-' : '+');
  // Measured against the larger of the two. When both are 0 nothing changed:
  // the cell shows +0.00%.
  const ExtendedValue m = shrank ? ChangeMagnitude(previousFree - currentFree, previousFree)
                                 : ChangeMagnitude(currentFree - previousFree, currentFree);
  AppendFixed(text, HundredthsHalfUp(m), 2);
  text.append('%');
  return text;
}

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
      ExactTexts(drive, matched, previous);
    }
    const std::string_view cells[] = {Disk_.view(),     LastFree_.view(), Free_.view(),
                                      LastUsed_.view(), Used_.view(),     Total_.view(),
                                      Change_.view()};
    static_assert(std::size(cells) == std::size(SizeStatisticsColumns));
    std::copy(std::begin(cells), std::end(cells), texts.begin());
  }

  void Finish() override { CloseDiskHistory(History_); }

 private:
  void ExactTexts(const DriveRecord& drive, bool matched, const DiskHistoryRecord& previous) {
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
