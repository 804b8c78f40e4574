// The wide mode's numbers: size texts from bytes to E, 64-bit sizes from
// cluster counts, and the change of the free size on 64-bit operands against
// the x87 unit itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "plugin/drive_table.h"
#include "report/size_statistics.h"
#include "report/x87_percent.h"

namespace vornalis {
namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10,
                        kPiB = kTiB << 10, kEiB = kPiB << 10;

TEST(FormatWideSizeText, EachUnitFromBytesToExabytesAndItsLimit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0b"},
      {999, "999b"},
      {1000, "0.977K"},
      {1024512, "1000.500K"},  // 1000.5 K: the tie goes to the even 1000
      {1024513, "0.977M"},
      {1049100288, "1000.500M"},  // 1000.5 M stays in M, as in the exact mode
      {1049100289, "0.977G"},     // one byte more: G, where the exact mode says 1000.500M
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
      {~std::uint64_t{0}, "16.000E"},  // the largest 64-bit count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatWideSizeText(c.bytes).view(), c.text) << c.bytes;
  }
  EXPECT_EQ(kEiB * 15, 15 * (std::uint64_t{1} << 60));
}

// The unit rule written out on exact rationals: the first unit whose value,
// to the nearest whole number with a tie to even, is at most 1000 (E takes
// the rest); three decimals half up.
std::string ReferenceWideText(std::uint64_t v) {
  if (v < 1000) return std::to_string(v) + "b";
  using U128 = unsigned __int128;
  int unit = 1;
  for (; unit < 6; ++unit) {
    const U128 scale = U128{1} << (10 * unit);
    const U128 q = v / scale, r = v % scale;
    const U128 nearest = q + ((2 * r > scale || (2 * r == scale && (q & 1) != 0)) ? 1 : 0);
    if (nearest <= 1000) break;
  }
  const U128 scale = U128{1} << (10 * unit);
  const U128 units = (U128{v} * 2000 + scale) / (2 * scale);
  std::string frac = std::to_string(static_cast<unsigned>(units % 1000));
  frac.insert(0, 3 - frac.size(), '0');
  return std::to_string(static_cast<std::uint64_t>(units / 1000)) + "." + frac + "KMGTPE"[unit - 1];
}

TEST(FormatWideSizeText, FollowsTheUnitRuleWithinNineCharactersAndIsTheExactTextBelow1000M5) {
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
    ASSERT_EQ(text, ReferenceWideText(v)) << v;
    ASSERT_LE(text.size(), 9u) << v;
    if (v <= 1049100288) {
      ASSERT_EQ(text, FormatSizeText(static_cast<std::uint32_t>(v)).view()) << v;
    }
  }
}

TEST(WideClusterBytes, ExactIn64BitsAndNotKnownBeyond) {
  struct Case {
    std::uint32_t clusters, sectorsPerCluster, bytesPerSector;
    bool known;
    std::uint64_t bytes;
  } cases[] = {
      {1572864, 8, 512, true, 6 * kGiB},                        // 6 GiB: wraps to 2 GiB in 32 bits
      {4294967295u, 64, 512, true, 4294967295ull * 32 * kKiB},  // the largest of 32 KiB clusters
      {4294967295u, 65536, 512, true, 4294967295ull * 32 * kMiB},
      // A cluster of 4 GiB: still within 64 bits for any count.
      {4294967295u, 65536, 65536, true, 4294967295ull << 32},
      // A cluster of 8 GiB (no file system has one): 2^31 of them are 2^64.
      {2147483647u, 65536, 131072, true, 2147483647ull << 33},
      {2147483648u, 65536, 131072, false, 0},
      {4294967295u, 4294967295u, 4294967295u, false, 0},
      {0, 4294967295u, 4294967295u, true, 0},
  };
  for (const Case& c : cases) {
    const WideSize s = WideClusterBytes(c.clusters, c.sectorsPerCluster, c.bytesPerSector);
    EXPECT_EQ(s.Known, c.known) << c.clusters << " x " << c.sectorsPerCluster << " x "
                                << c.bytesPerSector;
    if (c.known) {
      EXPECT_EQ(s.Bytes, c.bytes);
    }
  }
  // More free clusters than clusters: no used size, rather than a wrapped one.
  EXPECT_FALSE(WideUsedClusterBytes(11, 10, 8, 512).Known);
  const WideSize used = WideUsedClusterBytes(10, 4294967295u, 8, 512);
  EXPECT_TRUE(used.Known);
  EXPECT_EQ(used.Bytes, (4294967295ull - 10) * 4096);
}

TEST(FormatFreeChange, SixtyFourBitSizes) {
  struct Case {
    std::uint64_t previous, current;
    const char* text;
  } cases[] = {
      {6 * kGiB, 3 * kGiB, "-50.00%"},  // both wrap to 2 GiB and 3 GiB in 32 bits
      {5 * kGiB, 5 * kGiB + 1, "+0.00%"},
      {4 * kGiB, 8 * kGiB, "+50.00%"},  // the same 32-bit values: +0.00% in the exact mode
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

#if defined(__x86_64__) || defined(__i386__)
// The native long double is the x87 extended format, and a 64-bit integer
// converts to it exactly: the unit itself is the model.
TEST(ChangeMagnitude, SixtyFourBitOperandsMatchX87ExtendedArithmetic) {
  static_assert(sizeof(long double) >= 10);
  std::mt19937_64 rng(20261225);
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t a = rng() >> (rng() % 64);
    std::uint64_t b = rng() >> (rng() % 64);
    if (i % 3 == 0) b = a - rng() % 4096;                         // small changes of large sizes
    if (i % 11 == 0) b = a ^ (std::uint64_t{1} << (rng() % 64));  // one bit apart
    const std::uint64_t base = a > b ? a : b;
    const std::uint64_t diff = a > b ? a - b : b - a;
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
