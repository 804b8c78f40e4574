// The change magnitude against the x87 unit itself, on the operands of both
// modes: the 32-bit mode's sizes and the wide mode's 64-bit ones; its
// hundredths, half up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include "report/x87_percent.h"

namespace vornalis {
namespace {

#if defined(__x86_64__) || defined(__i386__)
using Operands = std::pair<std::uint64_t, std::uint64_t>;

// Two 32-bit sizes: small changes and small sizes among them.
Operands Sizes32(std::mt19937_64& rng, int i) {
  std::uint32_t a = static_cast<std::uint32_t>(rng());
  std::uint32_t b = static_cast<std::uint32_t>(rng());
  if (i % 3 == 0) b = a - static_cast<std::uint32_t>(rng() % 1000);  // small changes
  if (i % 7 == 0) a >>= rng() % 32;                                  // small sizes
  return {a, b};
}

// Two 64-bit sizes of any length: small changes of large sizes and sizes one
// bit apart among them.
Operands Sizes64(std::mt19937_64& rng, int i) {
  std::uint64_t a = rng() >> (rng() % 64);
  std::uint64_t b = rng() >> (rng() % 64);
  if (i % 3 == 0) b = a - rng() % 4096;                         // small changes of large sizes
  if (i % 11 == 0) b = a ^ (std::uint64_t{1} << (rng() % 64));  // one bit apart
  return {a, b};
}

// On x86 the native long double is the x87 extended format, and a 64-bit
// integer converts to it exactly: the unit itself is the model, and the exact
// integer arithmetic must give the very value it computes.
TEST(ChangeMagnitude, MatchesX87ExtendedArithmeticOnBothOperandWidths) {
  static_assert(sizeof(long double) >= 10);
  const struct {
    int bits;
    std::uint64_t seed;
    int count;
    Operands (*draw)(std::mt19937_64&, int);
  } widths[] = {{32, 20261222, 200000, Sizes32}, {64, 20261225, 300000, Sizes64}};
  for (const auto& w : widths) {
    std::mt19937_64 rng(w.seed);
    for (int i = 0; i < w.count; ++i) {
      const auto [a, b] = w.draw(rng, i);
      const std::uint64_t base = a > b ? a : b;
      const std::uint64_t diff = a > b ? a - b : b - a;
      if (base == 0) continue;
      volatile long double q = static_cast<long double>(diff) / static_cast<long double>(base);
      volatile long double expected = q * 100.0L;
      const ExtendedValue got = ChangeMagnitude(diff, base);
      ASSERT_EQ(std::ldexp(static_cast<long double>(got.Mantissa), got.Exponent), expected)
          << w.bits << "-bit operands: " << diff << " / " << base;
    }
  }
}
#endif

// Hundredths half up on exact binary magnitudes, up to the largest one
// ChangeMagnitude gives: 100, a difference as large as its base, whose
// 10,000 hundredths the % cell's 32-bit digits take.
TEST(HundredthsHalfUp, HalfUpOnTheBinaryValueUpToTheLargestMagnitude) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  const struct {
    ExtendedValue m;
    std::uint32_t hundredths;
  } cases[] = {
      {{0, 0}, 0},
      {{kTop, -71}, 0},                   // 1/256: 0.390625 hundredths
      {{kTop, -70}, 1},                   // 1/128: 0.78125
      {{kTop, -66}, 13},                  // 1/8: 12.5, the tie goes up
      {{3 * (kTop >> 1), -66}, 19},       // 3/16: 18.75
      {{100 * (kTop >> 6), -57}, 10000},  // 100
      {ChangeMagnitude(1, 1), 10000},
      {ChangeMagnitude(5000, 5000), 10000},
      {ChangeMagnitude(~std::uint64_t{0}, ~std::uint64_t{0}), 10000},
      {ChangeMagnitude(~std::uint64_t{0} - 1, ~std::uint64_t{0}), 10000},  // 99.99999...: 100.00
      {ChangeMagnitude(1, ~std::uint64_t{0}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HundredthsHalfUp(c.m), c.hundredths) << c.m.Mantissa << " * 2^" << c.m.Exponent;
  }
}

}  // namespace
}  // namespace vornalis
