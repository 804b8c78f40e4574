// Fitting cells to their columns, and the cells of the disk information table.
#include <gtest/gtest.h>

#include <string>

#include "report/disk_information.h"

namespace vornalis {
namespace {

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
    const char* text;
    std::uint32_t width;
    const char* cell;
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
  }
}

TEST(FormatHex32, EightUpperCaseDigits) {
  EXPECT_EQ(FormatHex32(0).view(), "00000000");
  EXPECT_EQ(FormatHex32(0x1A2B3C4D).view(), "1A2B3C4D");
  EXPECT_EQ(FormatHex32(0x5C3A1F07).view(), "5C3A1F07");
  EXPECT_EQ(FormatHex32(0xFFFFFFFF).view(), "FFFFFFFF");
  EXPECT_EQ(FormatHex32(0xabcdef).view(), "00ABCDEF");
}

}  // namespace
}  // namespace vornalis
