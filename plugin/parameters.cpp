#include "plugin/parameters.h"

namespace vornalis {

bool SplitDriveList(std::string_view s, DriveList& list) {
  list.Count = 0;
  bool fits = true;
  auto add = [&](std::string_view piece, bool withBackslash) {
    if (list.Count == kDriveListCapacity) {
      fits = false;
      return;
    }
    Text255& entry = list.Entries[list.Count++];
    entry.assign(piece);
    if (withBackslash && (piece.empty() || piece.back() != '\\')) entry.append('\\');
  };
  for (std::size_t comma = s.find(','); comma != std::string_view::npos; comma = s.find(',')) {
    add(Prefix(s, comma), true);
    s.remove_prefix(comma + 1);
  }
  add(s, false);
  return fits;
}

std::int32_t ReadNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;

  bool hex = false;
  bool negative = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  // The magnitude is held in 32 bits, which is enough to tell in-range values
  // (down to -2^31) from overflow: one of 2^28 or more becomes larger than
  // 2^31 with any further digit, so from there it stays at kTooLarge.
  constexpr std::uint32_t kTooLarge = 0x80000001u;
  const std::uint32_t radix = hex ? 16 : 10;
  std::uint32_t value = 0;
  bool anyDigit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    anyDigit = true;
    value = value < (1u << 28) ? value * radix + digit : kTooLarge;
  }
  if (!anyDigit) return 0;
  // A stray character: the digits so far, with no sign.
  if (i < s.size()) negative = false;
  // In range: up to 2^31 - 1, or 2^31 with the sign.
  if (value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return 0;
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace vornalis
