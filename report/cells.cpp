#include "report/cells.h"

namespace vornalis {

void AppendFixed(CellText& out, std::uint32_t units, std::uint32_t decimals) {
  char digits[12];  // 10 digits of a 32-bit value and the point, last first
  std::uint32_t n = 0;
  do {
    if (n == decimals && n != 0) digits[n++] = '.';
    digits[n++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0 || n <= decimals);
  while (n != 0) out.append(digits[--n]);
}

void AppendDecimal(CellText& out, std::uint32_t v) { AppendFixed(out, v, 0); }

CellText Decimal(std::uint32_t v) {
  CellText t;
  t.clear();
  AppendDecimal(t, v);
  return t;
}

namespace {

void FitLeftInto(CellText& cell, std::string_view text, std::uint32_t width) {
  cell.clear();
  cell.append(Prefix(text, width));
  if (cell.size() < width) cell.append(' ', width - cell.size());
}

void FitRightInto(CellText& cell, std::string_view text, std::uint32_t width) {
  cell.clear();
  if (text.size() >= width) {
    cell.append(Prefix(text, width));
  } else {
    cell.append(' ', width - text.size());
    cell.append(text);
  }
}

void CenterLabelInto(CellText& cell, std::string_view label, std::uint32_t width) {
  const std::size_t half = label.size() / 2;
  cell.clear();
  if (half + 1 < width / 2) cell.append(' ', width / 2 - 1 - half);
  cell.append(Prefix(label, width - cell.size()));
  cell.append(' ', width - cell.size());
}

}  // namespace

CellText FitRight(std::string_view text, std::uint32_t width) {
  CellText cell;
  FitRightInto(cell, text, width);
  return cell;
}

CellText CenterLabel(std::string_view label, std::uint32_t width) {
  CellText cell;
  CenterLabelInto(cell, label, width);
  return cell;
}

void FitInto(CellText& cell, const TableColumn& column, std::string_view text) {
  const std::uint32_t width = column.Width();
  switch (column.Align) {
    case CellAlign::Left: return FitLeftInto(cell, text, width);
    case CellAlign::Right: return FitRightInto(cell, text, width);
    case CellAlign::Label: break;
  }
  CenterLabelInto(cell, text, width);
}

CellText Fit(const TableColumn& column, std::string_view text) {
  CellText cell;
  FitInto(cell, column, text);
  return cell;
}

}  // namespace vornalis
