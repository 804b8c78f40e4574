#include "report/x87_percent.h"

namespace vornalis {
namespace {

// Just enough 128-bit arithmetic for exact x87 rounding, in portable code (the
// 32-bit Windows compiler has no 128-bit integer type). The helpers are right
// for any argument, but the two roundings of ChangeMagnitude only ever give
// them values of 67 or 68 bits (the quotient) and 70 or 71 bits (the product
// with 100), and HundredthsHalfUp shifts of 58 to 131: their cases for a
// shift of 0 or of 128 and more, for a value that fits 64 bits, and for a
// count outside 1 to 63 are never reached by those.
struct U128 {
  std::uint64_t Hi, Lo;
};

U128 Shr(U128 v, int n) {
  if (n == 0) return v;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {0, v.Hi >> (n - 64)};
  return {v.Hi >> n, (v.Lo >> n) | (v.Hi << (64 - n))};
}

U128 Add(U128 a, U128 b) {
  const std::uint64_t lo = a.Lo + b.Lo;
  return {a.Hi + b.Hi + (lo < a.Lo ? 1 : 0), lo};
}

U128 Bit(int n) {
  return n >= 64 ? U128{std::uint64_t{1} << (n - 64), 0} : U128{0, std::uint64_t{1} << n};
}

int BitLength(U128 v) {
  int n = 0;
  for (std::uint64_t w = v.Hi; w != 0; w >>= 1) ++n;
  if (n != 0) return n + 64;
  for (std::uint64_t w = v.Lo; w != 0; w >>= 1) ++n;
  return n;
}

U128 MulSmall(std::uint64_t m, std::uint32_t k) {
  const U128 low{0, (m & 0xFFFFFFFFu) * k};
  const std::uint64_t high = (m >> 32) * k;  // below 2^64 for k < 2^32
  return Add(low, U128{high >> 32, high << 32});
}

// True when any of the low n bits of v is set.
bool LowBitsSet(U128 v, int n) {
  if (n <= 0) return false;
  if (n >= 64) return v.Lo != 0 || (n < 128 && (v.Hi & ((std::uint64_t{1} << (n - 64)) - 1)) != 0);
  return (v.Lo & ((std::uint64_t{1} << n) - 1)) != 0;
}

// v * 2^exponent rounded to a 64-bit mantissa, to nearest, a tie to even: what
// the x87 unit does at its default precision.
ExtendedValue RoundToExtended(U128 v, int exponent) {
  const int bits = BitLength(v);
  if (bits == 0) return {0, 0};
  if (bits <= 64) return {v.Lo << (64 - bits), exponent - (64 - bits)};
  const int drop = bits - 64;
  std::uint64_t mantissa = Shr(v, drop).Lo;
  int e = exponent + drop;
  const bool guard = (Shr(v, drop - 1).Lo & 1) != 0;
  if (guard && (LowBitsSet(v, drop - 1) || (mantissa & 1) != 0)) {
    if (++mantissa == 0) {
      mantissa = std::uint64_t{1} << 63;
      ++e;
    }
  }
  return {mantissa, e};
}

}  // namespace

ExtendedValue ChangeMagnitude(std::uint64_t difference, std::uint64_t base) {
  // base is the larger size, so it is 0 only when difference is; the check
  // keeps the division below safe for any caller.
  if (difference == 0 || base == 0) return {0, 0};
  // The shorter operand is first shifted to the length of the longer one (for
  // the callers that is the difference, at most base): the quotient then lies
  // between 1/2 and 2, and
  // 66 fraction bits give it 66 or 67 significant bits, more than the 64 of
  // the mantissa and its guard bit. A sticky bit below them keeps the
  // rounding exact. The division goes one bit at a time on a remainder below
  // base, whose shift may carry out of 64 bits; the carry means the shifted
  // remainder is at least base.
  const int shift = BitLength(U128{0, base}) - BitLength(U128{0, difference});
  const std::uint64_t divisor = shift < 0 ? base << -shift : base;
  std::uint64_t remainder = shift > 0 ? difference << shift : difference;
  U128 quotient{0, 0};
  if (remainder >= divisor) {
    remainder -= divisor;
    quotient.Lo = 1;
  }
  for (int i = 0; i < 66; ++i) {
    const bool carry = (remainder >> 63) != 0;
    remainder <<= 1;
    quotient = Add(quotient, quotient);
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient.Lo |= 1;
    }
  }
  const U128 twice = Add(Add(quotient, quotient), U128{0, remainder != 0 ? 1u : 0u});
  const ExtendedValue ratio = RoundToExtended(twice, -67 - shift);
  return RoundToExtended(MulSmall(ratio.Mantissa, 100), ratio.Exponent);
}

std::uint32_t HundredthsHalfUp(ExtendedValue m) {
  if (m.Mantissa == 0) return 0;
  const int s = -m.Exponent;  // m is below 2^7, so s > 56
  const U128 scaled = Add(MulSmall(m.Mantissa, 200), Bit(s));
  return static_cast<std::uint32_t>(Shr(scaled, s + 1).Lo);  // at most 10,000
}

}  // namespace vornalis
