// The % cell's number as the x87 unit computes it at its default precision:
// exact integer arithmetic that rounds where the unit rounds, so that the text
// does not depend on the floating-point settings the host leaves behind.
#pragma once

#include <cstdint>

namespace vornalis {

// magnitude = Mantissa * 2^Exponent, Mantissa 64 bits wide (or 0).
struct ExtendedValue {
  std::uint64_t Mantissa;
  int Exponent;
};

// difference / base * 100, the quotient and the product each rounded to a
// 64-bit mantissa, to nearest with a tie to even. 0 when either is 0. The
// operands are 64 bits wide, which the mantissa holds exactly: the 32-bit
// mode's sizes and the wide mode's 64-bit ones give what the x87 unit
// gives for each.
ExtendedValue ChangeMagnitude(std::uint64_t difference, std::uint64_t base);

// floor(v * k / 2^s + 1/2), exact, for s of at least 1 and a result that
// fits 32 bits: the % cell's hundredths here, and the size texts' thousandths
// (size_text.cpp).
std::uint32_t ScaledHalfUp(std::uint64_t v, std::uint32_t k, int s);

// The magnitude in hundredths, half up: floor(m * 100 + 1/2), exact on the
// binary value. m is at most 100, ChangeMagnitude's largest (its difference
// is at most its base, so the quotient rounds to at most 1 and the product to
// at most 100): the hundredths are at most 10,000.
std::uint32_t HundredthsHalfUp(ExtendedValue m);

}  // namespace vornalis
