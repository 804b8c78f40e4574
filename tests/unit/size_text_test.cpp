// Size texts, in the 32-bit mode up to M and in the wide mode up to E, and
// the change of the free size on the sizes of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "report/size_text.h"
#include "tests/fuzz/reference.h"

namespace vornalis {
namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10,
                        kPiB = kTiB << 10, kEiB = kPiB << 10;

TEST(FormatSizeText, BytesKilobytesMegabytes) {
  struct Case {
    std::uint32_t bytes;
    std::string_view text;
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
      {4294967295u, "4096.000M"},  // the largest thousandths of any size text
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSizeText(c.bytes).view(), c.text) << c.bytes;
}

TEST(FormatFreeChange, SignAndMagnitudeAgainstTheLargerSize) {
  struct Case {
    std::uint32_t previous, current;
    std::string_view text;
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

TEST(FormatWideSizeText, EachUnitFromBytesToExabytesAndItsLimit) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  } cases[] = {
      {0, "0b"},
      {999, "999b"},
      {1000, "0.977K"},
      {1024512, "1000.500K"},  // 1000.5 K: the tie goes to the even 1000
      {1024513, "0.977M"},
      {1049100288, "1000.500M"},  // 1000.5 M stays in M, as in the 32-bit mode
      {1049100289, "0.977G"},     // one byte more: G, where the 32-bit mode says 1000.500M
      {4294967295u, "4.000G"},
      {4 * kGiB, "4.000G"},
      {5 * kGiB, "5.000G"},
      {6 * kGiB, "6.000G"},
      {500000000000, "465.661G"},  // "500 GB"
      {1000 * kGiB + kGiB / 2, "1000.500G"},
      {1000 * kGiB + kGiB / 2 + 1, "0.977T"},
      {2000000000000, "1.819T"},  // "2 TB"
      {16 * kTiB, "16.000T"},
      {1000 * kTiB + kTiB / 2, "1000.500T"},
      {1000 * kTiB + kTiB / 2 + 1, "0.977P"},
      // The largest a documented file system lets the queries report:
      // 2^32 - 1 clusters of 2 MiB (NTFS) and of 32 MiB (exFAT).
      {4294967295ull * 2 * kMiB, "8.000P"},
      {4294967295ull * 32 * kMiB, "128.000P"},
      {1000 * kPiB + kPiB / 2, "1000.500P"},
      {1000 * kPiB + kPiB / 2 + 1, "0.977E"},
      // The fraction's product with 1000 carries out of its low 64 bits
      // (1.688E without the carry): the fraction's high half times 1000 is
      // 2^32 - 24 in its low 32 bits, its low half times 1000 above 24 * 2^32.
      {0x1B439581FFFFFFFFull, "1.704E"},
      {15 * kEiB, "15.000E"},
      {~std::uint64_t{0}, "16.000E"},  // the largest 64-bit count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatWideSizeText(c.bytes).view(), c.text) << c.bytes;
  }
}

TEST(FormatWideSizeText, FollowsTheUnitRuleWithinNineCharactersAndIsThe32BitTextBelow1000M5) {
  std::mt19937_64 rng(20261225);
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t v = rng() >> (rng() % 64);
    if (i % 5 == 0) {
      // Around a unit's limit: 1000.5 units, give or take a little.
      const int unit = 1 + static_cast<int>(rng() % 5);
      const std::uint64_t limit = (std::uint64_t{2001} << (10 * unit)) / 2;
      v = limit - 4 + rng() % 9;
    }
    const std::string text(FormatWideSizeText(v).view());
    ASSERT_EQ(text, fuzz::ReferenceWideSizeText(v)) << v;
    ASSERT_LE(text.size(), 9u) << v;
    if (v <= 1049100288) {
      ASSERT_EQ(text, FormatSizeText(static_cast<std::uint32_t>(v)).view()) << v;
    }
  }
}

TEST(FormatFreeChange, SixtyFourBitSizes) {
  struct Case {
    std::uint64_t previous, current;
    std::string_view text;
  } cases[] = {
      {6 * kGiB, 3 * kGiB, "-50.00%"},  // both wrap to 2 GiB and 3 GiB in 32 bits
      {5 * kGiB, 5 * kGiB + 1, "+0.00%"},
      {4 * kGiB, 8 * kGiB, "+50.00%"},  // the same 32-bit values: +0.00% in the 32-bit mode
      {~std::uint64_t{0}, 0, "-100.00%"},
      {0, ~std::uint64_t{0}, "+100.00%"},
      {~std::uint64_t{0}, ~std::uint64_t{0} - 1, "-0.00%"},
      {16 * kTiB, 15 * kTiB, "-6.25%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFreeChange(c.previous, c.current).view(), c.text)
        << c.previous << " -> " << c.current;
  }
}

}  // namespace
}  // namespace vornalis
