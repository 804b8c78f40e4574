// Plain readings of the parameter texts, written for the fuzz targets to hold
// the plug-in's own readers against: the same rules, spelled out one by one,
// with wide arithmetic instead of the plug-in's clamped magnitude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace vornalis::fuzz {

inline int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks; then "$", "x", "X", "0x" or "0X" and hexadecimal digits, or a sign
// and decimal digits. A stray character ends the digits and takes the sign
// away; no digit at all, or a value outside the signed 32-bit range, reads 0.
inline std::int32_t ReferenceNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  const auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  int base = 10;
  bool minus = false;
  if (at(i) == '$' || at(i) == 'x' || at(i) == 'X') {
    base = 16;
    i += 1;
  } else if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    base = 16;
    i += 2;
  } else if (at(i) == '+' || at(i) == '-') {
    minus = at(i) == '-';
    i += 1;
  }
  // Anything at or above 2^40 is out of range whatever follows, so the value
  // is held there; 2^40 * 16 + 15 still fits 64 bits.
  constexpr std::uint64_t kCeiling = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i], base);
    if (d < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > kCeiling) value = kCeiling;
    ++digits;
  }
  if (digits == 0) return 0;
  const bool stoppedEarly = i < s.size();
  const std::int64_t signedValue =
      minus && !stoppedEarly ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return 0;
  return static_cast<std::int32_t>(signedValue);
}

// The comma-separated pieces of a drive list text, each handed to visit(piece,
// isLast) in order; returns how many there are.
template <typename Visit>
std::size_t ForEachPiece(std::string_view text, Visit visit) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      visit(text.substr(start, i - start), i == text.size());
      ++count;
      start = i + 1;
    }
  }
  return count;
}

// The list entry a piece becomes: its first 255 characters, and behind them a
// backslash when the piece is not the last and does not end in one (if the
// entry has room left).
struct ReferenceEntry {
  char text[255];
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }

  ReferenceEntry() = default;
  ReferenceEntry(std::string_view piece, bool last) {
    size = piece.size() < 255 ? piece.size() : 255;
    if (size != 0) std::memcpy(text, piece.data(), size);
    const bool wantsBackslash = !last && (piece.empty() || piece.back() != '\\');
    if (wantsBackslash && size < 255) text[size++] = '\\';
  }
};

// The text up to its first zero byte: what a Windows call reads of a name.
inline std::string_view UpToZero(std::string_view s) {
  const std::size_t zero = s.find('\0');
  return zero == std::string_view::npos ? s : s.substr(0, zero);
}

// The wide mode's size text written out on 128-bit integers: bytes below
// 1000; else the first unit from K on whose value, to the nearest whole number
// with a tie to even, is at most 1000 (E takes the rest), three decimals half
// up. The fuzz model's wide cells and the unit sweep both hold the plug-in to it.
inline std::string ReferenceWideSizeText(std::uint64_t v) {
  if (v < 1000) return std::to_string(v) + "b";
  using U128 = unsigned __int128;
  int unit = 1;
  for (; unit < 6; ++unit) {
    const U128 scale = U128{1} << (10 * unit);
    const U128 q = v / scale, r = v % scale;
    if (q + ((2 * r > scale || (2 * r == scale && q % 2 == 1)) ? 1 : 0) <= 1000) break;
  }
  const U128 scale = U128{1} << (10 * unit);
  const U128 thousandths = (U128{v} * 2000 + scale) / (2 * scale);
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu%c",
                static_cast<unsigned long long>(thousandths / 1000),
                static_cast<unsigned long long>(thousandths % 1000), "KMGTPE"[unit - 1]);
  return text;
}

}  // namespace vornalis::fuzz
