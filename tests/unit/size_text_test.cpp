// Size texts and the change of the free size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "report/size_text.h"
#include "report/x87_percent.h"

namespace vornalis {
namespace {

TEST(FormatSizeText, BytesKilobytesMegabytes) {
  struct Case {
    std::uint32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0b"},
      {999, "999b"},
      {1000, "0.977K"},  // exactly 1000 bytes take the K form
      {1001, "0.978K"},
      {1024, "1.000K"},
      {1536, "1.500K"},
      {10240, "10.000K"},
      {1000000, "976.563K"},
      {1023999, "999.999K"},
      {1024511, "1000.499K"},
      {1024512, "1000.500K"},
      {1024513, "0.977M"},
      {1048576, "1.000M"},
      {1114112, "1.063M"},
      {5242880, "5.000M"},
      {1073741824, "1024.000M"},
      {2147483648u, "2048.000M"},
      {4294967295u, "4096.000M"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSizeText(c.bytes).view(), c.text) << c.bytes;
}

TEST(FormatFreeChange, SignAndMagnitudeAgainstTheLargerSize) {
  struct Case {
    std::uint32_t previous, current;
    const char* text;
  } cases[] = {
      {1000000, 921600, "-7.84%"},
      {1000000, 1100000, "+9.09%"},
      {1000000, 1000000, "+0.00%"},
      {8, 7, "-12.50%"},
      {300000000, 299000000, "-0.33%"},
      {0, 5000, "+100.00%"},
      {5000, 0, "-100.00%"},
      {0, 0, "+0.00%"},
      {4294967295u, 1, "-100.00%"},
      {1, 4294967295u, "+100.00%"},
      {200, 199, "-0.50%"},
      {4294967295u, 4294967294u, "-0.00%"},
      // 1/25 rounds to the mantissa whose product with 100 carries out of 64
      // bits when rounded: the x87 unit gives exactly 4 and 64.
      {25, 24, "-4.00%"},
      {9, 25, "+64.00%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFreeChange(c.previous, c.current).view(), c.text)
        << c.previous << " -> " << c.current;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// On x86 the native long double is the x87 extended format: the exact integer
// arithmetic must give the very value that the x87 unit computes.
TEST(ChangeMagnitude, MatchesX87ExtendedArithmetic) {
  static_assert(sizeof(long double) >= 10);
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t a = static_cast<std::uint32_t>(rng());
    std::uint32_t b = static_cast<std::uint32_t>(rng());
    if (i % 3 == 0) b = a - static_cast<std::uint32_t>(rng() % 1000);  // small changes
    if (i % 7 == 0) a >>= rng() % 32;                                  // small sizes
    const std::uint32_t base = a > b ? a : b;
    const std::uint32_t diff = a > b ? a - b : b - a;
    if (base == 0) continue;
    volatile long double q = static_cast<long double>(diff) / static_cast<long double>(base);
    volatile long double expected = q * 100.0L;
    const ExtendedValue got = ChangeMagnitude(diff, base);
    ASSERT_EQ(std::ldexp(static_cast<long double>(got.Mantissa), got.Exponent), expected)
        << diff << " / " << base;
  }
}
#endif

}  // namespace
}  // namespace vornalis
