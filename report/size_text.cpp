#include "report/size_text.h"

#include "report/x87_percent.h"

namespace vornalis {
namespace {

// AppendFixed's units fit 32 bits for every text here: the size texts'
// thousandths are at most 4,096,000 (kLargestWhole) and the % cell's
// hundredths at most 10,000 (HundredthsHalfUp).

constexpr char kUnitLetters[] = "bKMGTPE";
constexpr int kMegabytes = 2;
constexpr int kExabytes = 6;

// The largest whole part the thousandths below can have: at a unit before
// the last, at most 1000 (it is taken only when its rounded value is at most
// 1000); at the last, below 4096 at M, which sees a 32-bit count
// (FormatSizeText), and below 16 at E. So every size text's thousandths are
// at most 4095 * 1000 + 1000, within 32 bits ("4096.000M" is the largest).
constexpr std::uint32_t kLargestWhole = 0xFFFFFFFFu >> (10 * kMegabytes);
static_assert(kLargestWhole >= 1000 && kLargestWhole >= ~std::uint64_t{0} >> (10 * kExabytes));
static_assert(std::uint64_t{kLargestWhole} * 1000 + 1000 <= 0xFFFFFFFFu);

// Bytes below 1000; from there the first unit from K on whose rounded value
// is at most 1000, or the last unit allowed, with three decimals.
void WriteSize(CellText& text, std::uint64_t v, int lastUnit) {
  text.clear();
  if (v < 1000) {
    AppendFixed(text, static_cast<std::uint32_t>(v), 0);
    text.append('b');
    return;
  }
  // Exactly 1000 bytes also take the K form (0.977K): one text form for
  // every size from 1000 bytes on. A unit's value, to the nearest whole
  // number with a tie to the even one, is at most 1000 exactly when the
  // count is at most 1000.5 units (the tie at 1000.5 goes to 1000): 2001
  // half units, which 64 bits hold up to P (2001 * 2^49).
  int unit = 1;
  std::uint64_t limit = std::uint64_t{2001} << 9;
  while (unit < lastUnit && v > limit) {
    ++unit;
    limit <<= 10;
  }
  // The thousandths, half up, exact.
  AppendFixed(text, ScaledHalfUp(v, 1000, 10 * unit), 3);
  text.append(kUnitLetters[unit]);
}

}  // namespace

void WriteSizeText(CellText& cell, std::uint64_t bytes, bool wide) {
  // The 32-bit text takes the count wrapped to 32 bits, the M unit's bound.
  if (wide) {
    WriteSize(cell, bytes, kExabytes);
  } else {
    WriteSize(cell, static_cast<std::uint32_t>(bytes), kMegabytes);
  }
}

void WriteFreeChange(CellText& cell, std::uint64_t previousFree, std::uint64_t currentFree) {
  cell.clear();
  const bool shrank = currentFree < previousFree;
  cell.append(shrank ? '-' : '+');
  // Measured against the larger of the two. When both are 0 nothing changed:
  // the cell shows +0.00%.
  const ExtendedValue m = shrank ? ChangeMagnitude(previousFree - currentFree, previousFree)
                                 : ChangeMagnitude(currentFree - previousFree, currentFree);
  AppendFixed(cell, HundredthsHalfUp(m), 2);
  cell.append('%');
}

CellText FormatSizeText(std::uint32_t v) {
  CellText text;
  WriteSizeText(text, v, false);
  return text;
}

CellText FormatWideSizeText(std::uint64_t v) {
  CellText text;
  WriteSizeText(text, v, true);
  return text;
}

CellText FormatFreeChange(std::uint64_t previousFree, std::uint64_t currentFree) {
  CellText text;
  WriteFreeChange(text, previousFree, currentFree);
  return text;
}

}  // namespace vornalis
