// The change magnitude against the x87 unit itself, on the operands of both
// modes: the 32-bit mode's sizes and the wide mode's 64-bit ones; its
// hundredths, half up, and the scaling they share with the size texts.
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

// floor(v * k / 2^s + 1/2) where its one shift changes form: a cut within the
// low 64 bits of the product, from its high 32, and past all 96.
TEST(ScaledHalfUp, HalfUpOnEachSideOfTheProductsHalves) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63, kAll = ~std::uint64_t{0};
  const struct {
    std::uint64_t v;
    std::uint32_t k;
    int s;
    std::uint32_t result;
  } cases[] = {
      {1, 1, 1, 1},                  // 0.5: the tie goes up
      {3, 1, 1, 2},                  // 1.5
      {5, 1, 1, 3},                  // 2.5, not to the even 2
      {1024512, 1000, 10, 1000500},  // 1000.5 K in thousandths
      {1024511, 1000, 10, 1000499},  // 1000.4990...
      {kTop, 2, 64, 1},              // 2^64 / 2^64
      {kTop, 2, 65, 1},              // 0.5 from the high half
      {kTop, 2, 66, 0},              // 0.25
      {kAll, 0xFFFFFFFFu, 96, 1},    // just below 1
      {kAll, 0xFFFFFFFFu, 97, 0},    // just below 0.5, past the 96 bits
      {kAll, 0xFFFFFFFFu, 131, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledHalfUp(c.v, c.k, c.s), c.result) << c.v << " * " << c.k << " / 2^" << c.s;
  }
}

}  // namespace
}  // namespace vornalis
