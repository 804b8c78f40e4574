// The byte counts of a drive in 64 bits, from its cluster counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/drive_table.h"

namespace vornalis {
namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10;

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

}  // namespace
}  // namespace vornalis
