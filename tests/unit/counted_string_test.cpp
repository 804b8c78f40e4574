// The counted string shared with the host, and its zero-terminated form for
// the Windows API.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/counted_string.h"

namespace vornalis {
namespace {

// Texts longer than the storage are cut, never written past it.
TEST(CountedString, TextBeyondTheCapacityIsCut) {
  CountedString<15> s;
  s.assign("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(s.view(), "ABCDEFGHIJKLMNO");
  s.append('x', 3);
  s.append("more");
  EXPECT_EQ(s.view(), "ABCDEFGHIJKLMNO");
  s.length = 200;  // a length byte beyond the capacity reads as full
  EXPECT_EQ(s.size(), 15u);

  const std::string longName(300, 'n');
  EXPECT_EQ(std::string_view(ZeroTerminated(longName).c_str()), std::string(255, 'n'));
  // clang-format off
  EXPECT_EQ(std::string_view(ZeroTerminated(std::string_view("C:\\\0rest", 8)).c_str()), "C:\\");
  // clang-format on
}

}  // namespace
}  // namespace vornalis
