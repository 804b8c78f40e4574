#include "report/cells.h"

namespace vornalis {

void AppendDecimal(CellText& out, std::uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) out.append(digits[--n]);
}

CellText Decimal(std::uint32_t v) {
  CellText t;
  t.clear();
  AppendDecimal(t, v);
  return t;
}

namespace {

CellText FitLeft(std::string_view text, std::uint32_t width) {
  CellText cell;
  cell.clear();
  cell.append(Prefix(text, width));
  if (cell.size() < width) cell.append(' ', width - cell.size());
  return cell;
}

}  // namespace

CellText FitRight(std::string_view text, std::uint32_t width) {
  CellText cell;
  cell.clear();
  if (text.size() >= width) {
    cell.append(Prefix(text, width));
  } else {
    cell.append(' ', width - text.size());
    cell.append(text);
  }
  return cell;
}

CellText CenterLabel(std::string_view label, std::uint32_t width) {
  const std::size_t half = label.size() / 2;
  CellText t;
  t.clear();
  if (half + 1 < width / 2) t.append(' ', width / 2 - 1 - half);
  t.append(Prefix(label, width - t.size()));
  t.append(' ', width - t.size());
  return t;
}

CellText Fit(const TableColumn& column, std::string_view text) {
  const std::uint32_t width = column.Width();
  switch (column.Align) {
    case CellAlign::Left: return FitLeft(text, width);
    case CellAlign::Right: return FitRight(text, width);
    case CellAlign::Label: break;
  }
  return CenterLabel(text, width);
}

}  // namespace vornalis
