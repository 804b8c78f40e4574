#include "report/size_statistics.h"

#include <algorithm>
#include <iterator>

#include "plugin/disk_history.h"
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

}  // namespace

CellText FormatSizeText(std::uint32_t v) {
  CellText text;
  text.clear();
  const std::uint64_t x = v;
  if (v < 1000) {
    AppendDecimal(text, v);
    text.append('b');
  } else if (v <= 1024512) {
    // Kilobytes while v / 1024, taken to the nearest whole number with a tie
    // to even, is at most 1000. Exactly 1000 bytes also take this form
    // (0.977K): one text form for every size from 1000 bytes up to here.
    AppendFixed(text, (2000 * x + 1024) / 2048, 3);  // three decimals, half up
    text.append('K');
  } else {
    AppendFixed(text, (2000 * x + 1048576) / 2097152, 3);
    text.append('M');
  }
  return text;
}

CellText FormatFreeChange(std::uint32_t previousFree, std::uint32_t currentFree) {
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

class SizeRows final : public RowTextSource {
 public:
  explicit SizeRows(Platform& sys) : sys_(sys) {}

  void Start() override { history_ = OpenDiskHistory(sys_); }

  void Texts(const DriveRecord& drive, std::span<std::string_view> texts) override {
    DiskHistoryRecord previous;
    const bool matched = ReadDiskHistoryRecord(history_, drive, &previous);
    const std::uint32_t free = FreeBytesOf(drive);
    disk_.assign("  ");
    disk_.append(drive.RootPathName.view());
    // Without the drive's record of the previous run there is nothing to
    // compare with.
    lastFree_.assign("n/a");
    lastUsed_ = change_ = lastFree_;
    if (matched) {
      lastFree_ = FormatSizeText(previous.FreeBytes);
      lastUsed_ = FormatSizeText(previous.TotalBytes - previous.FreeBytes);
      change_ = FormatFreeChange(previous.FreeBytes, free);
    }
    free_ = FormatSizeText(free);
    used_ = FormatSizeText(UsedBytesOf(drive));
    total_ = FormatSizeText(TotalBytesOf(drive));
    const std::string_view row[] = {disk_.view(), lastFree_.view(), free_.view(),  lastUsed_.view(),
                                    used_.view(), total_.view(),    change_.view()};
    static_assert(std::size(row) == std::size(SizeStatisticsColumns));
    std::copy(std::begin(row), std::end(row), texts.begin());
  }

  void Finish() override { CloseDiskHistory(history_); }

 private:
  Platform& sys_;
  DiskHistoryReader history_{};
  CellText disk_, lastFree_, free_, lastUsed_, used_, total_, change_;
};

}  // namespace

void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag) {
  SizeRows rows(context.Sys);
  WriteReport(context, {"Disk size statistics", SizeStatisticsColumns, SizeStatisticsLegend},
              legendFlag, rows);
}

}  // namespace vornalis
