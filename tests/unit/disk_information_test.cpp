// The cells of the disk information table that it formats itself.
#include <gtest/gtest.h>

#include "report/disk_information.h"

namespace vornalis {
namespace {

TEST(FormatHex32, EightUpperCaseDigits) {
  EXPECT_EQ(FormatHex32(0).view(), "00000000");
  EXPECT_EQ(FormatHex32(0x1A2B3C4D).view(), "1A2B3C4D");
  EXPECT_EQ(FormatHex32(0x5C3A1F07).view(), "5C3A1F07");
  EXPECT_EQ(FormatHex32(0xFFFFFFFF).view(), "FFFFFFFF");
  EXPECT_EQ(FormatHex32(0xabcdef).view(), "00ABCDEF");
}

}  // namespace
}  // namespace vornalis
