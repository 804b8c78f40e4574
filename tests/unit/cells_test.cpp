// Cells: the decimal digits of a count and of a fixed-point number, and
// every text fitted to its column.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "report/cells.h"

namespace vornalis {
namespace {

TEST(Decimal, DigitsWithoutSignLeadingZerosOrSeparators) {
  const struct {
    std::uint32_t value;
    std::string_view text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {10, "10"},
               {512, "512"},
               {1000000, "1000000"},
               {4294967295u, "4294967295"}};
  for (const auto& c : cases) EXPECT_EQ(Decimal(c.value).view(), c.text) << c.value;
  // AppendDecimal goes on behind what the cell holds.
  CellText t;
  t.assign("x=");
  AppendDecimal(t, 305);
  EXPECT_EQ(t.view(), "x=305");
}

TEST(AppendFixed, ADigitBeforeThePointAndEveryDecimalAfterIt) {
  const struct {
    std::uint32_t units, decimals;
    std::string_view text;
  } cases[] = {
      {977, 3, "0.977"},        {1000500, 3, "1000.500"},
      {4096000, 3, "4096.000"},  // the largest thousandths of a size text
      {10000, 2, "100.00"},      // the largest hundredths of the % cell
      {784, 2, "7.84"},         {0, 2, "0.00"},
      {5, 2, "0.05"},           {4294967295u, 3, "4294967.295"},
      {305, 0, "305"},          {0, 0, "0"},
  };
  for (const auto& c : cases) {
    CellText t;
    t.assign("+");
    AppendFixed(t, c.units, c.decimals);
    EXPECT_EQ(t.view(), "+" + std::string(c.text)) << c.units << ", " << c.decimals;
  }
}

TEST(CenterLabel, CentredByHalfLengthThenCutOrFilledTo26) {
  struct Case {
    std::size_t length;
    std::size_t before, after;
    // clang-format off
  } cases[] = {{0, 12, 14}, {1, 12, 13}, {6, 9, 11}, {23, 1, 2}, {24, 0, 2}, {25, 0, 1}, {26, 0, 0}};
  // clang-format on
  for (const Case& c : cases) {
    const std::string label(c.length, 'L');
    EXPECT_EQ(CenterLabel(label, 26).view(),
              std::string(c.before, ' ') + label + std::string(c.after, ' '))
        << "length " << c.length;
  }
  EXPECT_EQ(CenterLabel(std::string(26, 'a') + "XYZ", 26).view(), std::string(26, 'a'));
  EXPECT_EQ(CenterLabel("SYSTEM", 26).view(), "         SYSTEM           ");
}

TEST(FitRight, RightAlignsOrKeepsTheLeadingCharacters) {
  struct Case {
    std::string_view text;
    std::uint32_t width;
    std::string_view cell;
    // clang-format off
  } cases[] = {
      {"NTFS", 6, "  NTFS"},       {"FAT32", 6, " FAT32"},           {"", 6, "      "},
      {"LONGFSNAME", 6, "LONGFS"}, {"C:\\", 3, "C:\\"},               {"C:", 3, " C:"},
      {"C:\\dir", 3, "C:\\"},      {"4294967295", 9, "429496729"},   {"0", 9, "        0"},
      {"512", 6, "   512"},        {"128", 5, "  128"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FitRight(c.text, c.width).view(), c.cell) << c.text;
}

TEST(Fit, TheColumnsAlignmentChoosesTheFit) {
  const TableColumn left{"12345678", CellAlign::Left};
  const TableColumn right{"12345678", CellAlign::Right};
  const TableColumn label{"12345678", CellAlign::Label};
  EXPECT_EQ(Fit(left, "ab").view(), "ab      ");
  EXPECT_EQ(Fit(right, "ab").view(), "      ab");
  EXPECT_EQ(Fit(label, "ab").view(), "  ab    ");
  for (const TableColumn& column : {left, right, label}) {
    EXPECT_EQ(Fit(column, "abcdefghij").view(), "abcdefgh");
    EXPECT_EQ(Fit(column, "").view(), "        ");
    // Written into a cell that holds a text already: the cell holds the
    // fitted text alone.
    CellText cell;
    cell.assign("a text from before");
    FitInto(cell, column, "");
    EXPECT_EQ(cell.view(), "        ");
  }
}

}  // namespace
}  // namespace vornalis
