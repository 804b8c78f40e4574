#include "report/size_statistics.h"

#include "plugin/disk_history.h"
#include "report/frame.h"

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

// Just enough 128-bit arithmetic for exact x87 rounding, in portable code (the
// 32-bit Windows compiler has no 128-bit integer type).
struct U128 {
  std::uint64_t Hi, Lo;
};

U128 Shr(U128 v, int n) {
  if (n == 0) return v;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {0, v.Hi >> (n - 64)};
  return {v.Hi >> n, (v.Lo >> n) | (v.Hi << (64 - n))};
}

U128 Add(U128 a, U128 b) {
  const std::uint64_t lo = a.Lo + b.Lo;
  return {a.Hi + b.Hi + (lo < a.Lo ? 1 : 0), lo};
}

U128 Bit(int n) {
  return n >= 64 ? U128{std::uint64_t{1} << (n - 64), 0} : U128{0, std::uint64_t{1} << n};
}

int BitLength(U128 v) {
  int n = 0;
  for (std::uint64_t w = v.Hi; w != 0; w >>= 1) ++n;
  if (n != 0) return n + 64;
  for (std::uint64_t w = v.Lo; w != 0; w >>= 1) ++n;
  return n;
}

U128 MulSmall(std::uint64_t m, std::uint32_t k) {
  const U128 low{0, (m & 0xFFFFFFFFu) * k};
  const std::uint64_t high = (m >> 32) * k;  // below 2^64 for k < 2^32
  return Add(low, U128{high >> 32, high << 32});
}

// True when any of the low n bits of v is set.
bool LowBitsSet(U128 v, int n) {
  if (n <= 0) return false;
  if (n >= 64) return v.Lo != 0 || (n < 128 && (v.Hi & ((std::uint64_t{1} << (n - 64)) - 1)) != 0);
  return (v.Lo & ((std::uint64_t{1} << n) - 1)) != 0;
}

// v * 2^exponent rounded to a 64-bit mantissa, to nearest, a tie to even: what
// the x87 unit does at its default precision.
ExtendedValue RoundToExtended(U128 v, int exponent) {
  const int bits = BitLength(v);
  if (bits == 0) return {0, 0};
  if (bits <= 64) return {v.Lo << (64 - bits), exponent - (64 - bits)};
  const int drop = bits - 64;
  std::uint64_t mantissa = Shr(v, drop).Lo;
  int e = exponent + drop;
  const bool guard = (Shr(v, drop - 1).Lo & 1) != 0;
  if (guard && (LowBitsSet(v, drop - 1) || (mantissa & 1) != 0)) {
    if (++mantissa == 0) {
      mantissa = std::uint64_t{1} << 63;
      ++e;
    }
  }
  return {mantissa, e};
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

ExtendedValue ChangeMagnitude(std::uint32_t difference, std::uint32_t base) {
  if (difference == 0 || base == 0) return {0, 0};
  // The quotient difference / base (at most 1) in fixed point with 96
  // fraction bits, by long division in 32-bit limbs; at least 65 bits long,
  // since base < 2^32. A sticky bit below it keeps the rounding exact.
  std::uint64_t remainder = 0;
  std::uint32_t limbs[4] = {difference, 0, 0, 0};
  std::uint32_t q[4];
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t cur = (remainder << 32) | limbs[i];
    q[i] = static_cast<std::uint32_t>(cur / base);
    remainder = cur % base;
  }
  U128 quotient{(std::uint64_t{q[0]} << 32) | q[1], (std::uint64_t{q[2]} << 32) | q[3]};
  const U128 twice = Add(Add(quotient, quotient), U128{0, remainder != 0 ? 1u : 0u});
  const ExtendedValue ratio = RoundToExtended(twice, -97);
  return RoundToExtended(MulSmall(ratio.Mantissa, 100), ratio.Exponent);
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
  std::uint64_t hundredths = 0;
  if (m.Mantissa != 0) {
    // Two decimals, half up: floor(m * 100 + 1/2), exact on the binary value.
    const int s = -m.Exponent;  // m is below 2^7, so s > 57
    const U128 scaled = Add(MulSmall(m.Mantissa, 200), Bit(s));
    hundredths = Shr(scaled, s + 1).Lo;
  }
  AppendFixed(text, hundredths, 2);
  text.append('%');
  return text;
}

void WriteSizeStatisticsReport(const ReportContext& context, std::int32_t legendFlag) {
  SectionFile file;
  if (!OpenReportSection(context, "Disk size statistics", file)) return;

  const FrameCharSet& frame = context.Frame;
  const Text255 top = WriteTableHead(file, frame, SizeStatisticsColumns);

  DiskHistoryReader history = OpenDiskHistory(context.Sys);
  for (std::uint32_t i = 0; i < context.Drives.Count; ++i) {
    const DriveRecord& drive = context.Drives.Entries[i];
    DiskHistoryRecord previous;
    const bool matched = ReadDiskHistoryRecord(history, drive, &previous);

    const std::uint32_t free = FreeBytesOf(drive);
    CellText disk;
    disk.assign("  ");
    disk.append(Prefix(drive.RootPathName.view(), 5));
    // Without the drive's record of the previous run there is nothing to
    // compare with.
    CellText lastFree, lastUsed, change;
    lastFree.assign("n/a");
    lastUsed = change = lastFree;
    if (matched) {
      lastFree = FormatSizeText(previous.FreeBytes);
      lastUsed = FormatSizeText(previous.TotalBytes - previous.FreeBytes);
      change = FormatFreeChange(previous.FreeBytes, free);
    }
    const CellText cells[] = {
        FitLeft(disk.view(), 7),
        FitRight(lastFree.view(), 11),
        FitRight(FormatSizeText(free).view(), 11),
        FitRight(lastUsed.view(), 11),
        FitRight(FormatSizeText(UsedBytesOf(drive)).view(), 11),
        FitRight(FormatSizeText(TotalBytesOf(drive)).view(), 12),
        FitRight(change.view(), 8),
    };
    WriteDataRow(file, frame, cells);
  }
  CloseDiskHistory(history);

  WriteCenteredLine(file, BuildBottomLine(frame, top).view());
  CloseReportSection(file, legendFlag, SizeStatisticsLegend);
}

}  // namespace vornalis
