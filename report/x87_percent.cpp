#include "report/x87_percent.h"

namespace vornalis {
namespace {

// Just enough wide arithmetic for exact x87 rounding, in portable code (the
// 32-bit Windows compiler has no 128-bit integer type): a value of up to 96
// bits, High above the 64 of Low. The rounding steps move one bit at a time
// or multiply by a small factor, which 32-bit code does in a few
// instructions; only ScaledHalfUp shifts by a count it is given.
struct Wide {
  std::uint32_t High;
  std::uint64_t Low;
};

// m * k, exact: below 2^96 for any m and k.
Wide MulSmall(std::uint64_t m, std::uint32_t k) {
  const std::uint64_t low = (m & 0xFFFFFFFFu) * k;
  const std::uint64_t high = (m >> 32) * k + (low >> 32);  // below 2^64
  return {static_cast<std::uint32_t>(high >> 32), (high << 32) | (low & 0xFFFFFFFFu)};
}

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// A 64-bit mantissa (top bit set) rounded to nearest with a tie to even, as
// the x87 unit rounds at its default precision: guard is the bit below it,
// sticky whether any bit below that is set.
ExtendedValue RoundMantissa(std::uint64_t mantissa, bool guard, bool sticky, int exponent) {
  if (guard && (sticky || (mantissa & 1) != 0) && ++mantissa == 0) {
    mantissa = kTopBit;
    ++exponent;
  }
  return {mantissa, exponent};
}

}  // namespace

ExtendedValue ChangeMagnitude(std::uint64_t difference, std::uint64_t base) {
  // base is the larger size, so it is 0 only when difference is; the check
  // keeps the division below safe for any caller.
  if (difference == 0 || base == 0) return {0, 0};
  // Both operands are shifted to a top bit at 2^63; when the difference is
  // then below base it goes one bit further, so that the quotient lies
  // between 1 and 2: its 64 bits are the mantissa, one more the guard bit,
  // and the remainder left is the sticky bit below them, which keeps the
  // rounding exact. The division goes one bit at a time on a remainder below
  // base, whose shift may carry out of 64 bits; the carry means the shifted
  // remainder is at least base.
  int exponent = -63;
  for (; (difference & kTopBit) == 0; difference <<= 1) --exponent;
  for (; (base & kTopBit) == 0; base <<= 1) ++exponent;
  std::uint64_t remainder = difference;
  bool carry = false;
  if (remainder < base) {
    carry = true;
    remainder <<= 1;
    --exponent;
  }
  std::uint64_t quotient = 0;
  bool bit = false;
  for (int i = 0; i <= 64; ++i) {
    quotient = (quotient << 1) | (bit ? 1 : 0);
    bit = carry || remainder >= base;
    if (bit) remainder -= base;
    carry = (remainder & kTopBit) != 0;
    remainder <<= 1;
  }
  // The loop ends with the guard bit in `bit` and the remainder doubled.
  const ExtendedValue ratio = RoundMantissa(quotient, bit, carry || remainder != 0, exponent);
  // The product with 100 has 70 or 71 bits, the ratio's mantissa being at
  // least 2^63: it is exact, so only the bits it loses are sticky.
  Wide product = MulSmall(ratio.Mantissa, 100);
  exponent = ratio.Exponent;
  bool guard = false, sticky = false;
  while (product.High != 0) {
    sticky = sticky || guard;
    guard = (product.Low & 1) != 0;
    product.Low = (product.Low >> 1) | (std::uint64_t{product.High} << 63);
    product.High >>= 1;
    ++exponent;
  }
  return RoundMantissa(product.Low, guard, sticky, exponent);
}

std::uint32_t ScaledHalfUp(std::uint64_t v, std::uint32_t k, int s) {
  // floor(x / 2^s + 1/2) is floor(x / 2^(s-1)) + 1, halved: one shift that
  // cuts, of a quotient below 2^33 for a result within 32 bits.
  const Wide x = MulSmall(v, k);
  const int n = s - 1;
  std::uint64_t cut = 0;
  if (n < 64) {
    cut = (x.Low >> n) | ((std::uint64_t{x.High} << 1) << (63 - n));
  } else if (n < 96) {
    cut = x.High >> (n - 64);
  }
  return static_cast<std::uint32_t>((cut + 1) >> 1);
}

std::uint32_t HundredthsHalfUp(ExtendedValue m) {
  if (m.Mantissa == 0) return 0;
  // m is below 2^7, so the shift is at least 57.
  return ScaledHalfUp(m.Mantissa, 100, -m.Exponent);  // at most 10,000
}

}  // namespace vornalis
