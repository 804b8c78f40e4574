// The text work of the kit's runtime that needs no Windows: printf's
// formatting and the command line's split into arguments. Apart from
// kit_runtime.cpp so that a native test (kit_text_test.cpp) holds it to the
// C library's printf and to Microsoft's documented parsing rules.
#include "tests/host/kit_text.h"

#include <cstdint>

namespace {

// Where formatted text goes: through drain in pieces, or into a caller's
// buffer (cut at its size, counted in full).
struct Sink {
  KitDrain drain = nullptr;
  void* context = nullptr;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t count = 0;
  char chunk[256];
  std::size_t chunk_used = 0;
  bool failed = false;

  void Emit(char c) {
    if (drain != nullptr) {
      chunk[chunk_used++] = c;
      if (chunk_used == sizeof chunk) Drain();
    } else if (count + 1 < capacity) {
      buffer[count] = c;
    }
    ++count;
  }
  void Emit(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Emit(s[i]);
  }
  void Pad(char c, int n) {
    for (; n > 0; --n) Emit(c);
  }
  void Drain() {
    if (drain != nullptr && chunk_used != 0 && !drain(context, chunk, chunk_used)) failed = true;
    chunk_used = 0;
  }
};

struct Spec {
  bool left = false, zero = false, plus = false, blank = false, alt = false;
  int width = 0;
  int precision = -1;
};

std::size_t Length(const char* s, int max) {
  std::size_t n = 0;
  while ((max < 0 || n < static_cast<std::size_t>(max)) && s[n] != '\0') ++n;
  return n;
}

// sign, prefix ("0x"), digits, with the width and the zero fill applied.
void EmitNumber(Sink& out, const Spec& spec, const char* sign, const char* prefix,
                const char* digits, std::size_t ndigits, int min_digits) {
  const std::size_t nsign = Length(sign, -1), nprefix = Length(prefix, -1);
  const int zeros =
      min_digits > static_cast<int>(ndigits) ? min_digits - static_cast<int>(ndigits) : 0;
  const int body = static_cast<int>(nsign + nprefix + ndigits) + zeros;
  const int fill = spec.width > body ? spec.width - body : 0;
  if (!spec.left && !spec.zero) out.Pad(' ', fill);
  out.Emit(sign, nsign);
  out.Emit(prefix, nprefix);
  if (!spec.left && spec.zero) out.Pad('0', fill);
  out.Pad('0', zeros);
  out.Emit(digits, ndigits);
  if (spec.left) out.Pad(' ', fill);
}

void EmitInteger(Sink& out, Spec spec, std::uint64_t value, bool negative, unsigned base,
                 bool upper) {
  char digits[24];
  std::size_t n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The precision 0 with the value 0 prints no digit.
  if (!(value == 0 && spec.precision == 0)) {
    do {
      digits[n++] = set[value % base];
      value /= base;
    } while (value != 0);
  }
  for (std::size_t i = 0; i < n / 2; ++i) {
    const char t = digits[i];
    digits[i] = digits[n - 1 - i];
    digits[n - 1 - i] = t;
  }
  if (spec.precision >= 0) spec.zero = false;
  const char* sign = negative ? "-" : spec.plus ? "+" : spec.blank ? " " : "";
  const char* prefix = "";
  int min_digits = spec.precision;
  if (spec.alt && n != 0 && !(n == 1 && digits[0] == '0')) {
    if (base == 16) prefix = upper ? "0X" : "0x";
    if (base == 8 && min_digits <= static_cast<int>(n)) min_digits = static_cast<int>(n) + 1;
  }
  EmitNumber(out, spec, sign, prefix, digits, n, min_digits);
}

// %f. For a double v and 10^precision up to 10^3 the product is exact in the
// x87's 64-bit mantissa, so rounding it to an integer with ties to even is
// the correctly rounded decimal.
void EmitFixed(Sink& out, Spec spec, double v) {
  if (spec.precision < 0) spec.precision = 6;
  const bool negative = v < 0 || (v == 0 && 1 / v < 0);
  long double x = negative ? -static_cast<long double>(v) : v;
  const char* sign = negative ? "-" : spec.plus ? "+" : spec.blank ? " " : "";
  if (x != x || x > 1e300L) {
    Spec text = spec;
    text.zero = false;
    EmitNumber(out, text, sign, "", x != x ? "nan" : "inf", 3, 0);
    return;
  }
  long double scale = 1;
  for (int i = 0; i < spec.precision; ++i) scale *= 10;
  long double y = x * scale;
  // The whole number below y, digit by digit in long double for any size.
  char digits[400];
  std::size_t n = 0;
  long double top = 1;
  while (top * 10 <= y) top *= 10;
  long double rest = y;
  for (long double p = top; p >= 1; p /= 10) {
    int d = 0;
    while (rest >= p && d < 9) {
      rest -= p;
      ++d;
    }
    if (n < sizeof digits - 1) digits[n++] = static_cast<char>('0' + d);
  }
  if (n == 0) digits[n++] = '0';
  // rest is the fraction of y: round to nearest, ties to even.
  const bool odd = (digits[n - 1] - '0') % 2 != 0;
  if (rest > 0.5L || (rest == 0.5L && odd)) {
    std::size_t i = n;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      for (std::size_t k = n; k > 0; --k) digits[k] = digits[k - 1];
      digits[0] = '1';
      ++n;
    } else {
      ++digits[i - 1];
    }
  }
  // Split into the whole part and precision decimals.
  const std::size_t decimals = static_cast<std::size_t>(spec.precision);
  char text[420];
  std::size_t t = 0;
  if (n <= decimals) {
    text[t++] = '0';
    if (decimals != 0 || spec.alt) text[t++] = '.';
    for (std::size_t k = n; k < decimals; ++k) text[t++] = '0';
    for (std::size_t k = 0; k < n; ++k) text[t++] = digits[k];
  } else {
    for (std::size_t k = 0; k < n - decimals; ++k) text[t++] = digits[k];
    if (decimals != 0 || spec.alt) text[t++] = '.';
    for (std::size_t k = n - decimals; k < n; ++k) text[t++] = digits[k];
  }
  EmitNumber(out, spec, sign, "", text, t, 0);
}

int Format(Sink& out, const char* f, va_list args) {
  while (*f != '\0') {
    if (*f != '%') {
      out.Emit(*f++);
      continue;
    }
    ++f;
    Spec spec;
    for (;; ++f) {
      if (*f == '-') {
        spec.left = true;
      } else if (*f == '0') {
        spec.zero = true;
      } else if (*f == '+') {
        spec.plus = true;
      } else if (*f == ' ') {
        spec.blank = true;
      } else if (*f == '#') {
        spec.alt = true;
      } else {
        break;
      }
    }
    if (*f == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') spec.width = spec.width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      spec.precision = 0;
      if (*f == '*') {
        spec.precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') spec.precision = spec.precision * 10 + (*f++ - '0');
      }
    }
    int size = 0;  // 0 int, 1 long, 2 long long, -1 short, -2 char, 3 size_t
    for (;; ++f) {
      if (*f == 'l') {
        ++size;
      } else if (*f == 'h') {
        --size;
      } else if (*f == 'z' || *f == 't') {
        size = 3;
      } else if (*f == 'j') {
        size = 2;
      } else if (*f == 'L') {
        size = 4;
      } else {
        break;
      }
    }
    const char conv = *f;
    if (conv == '\0') break;
    ++f;
    switch (conv) {
      case 'd':
      case 'i': {
        std::int64_t v;
        if (size == 2) {
          v = va_arg(args, long long);
        } else {
          v = size == 1 ? va_arg(args, long) : va_arg(args, int);
          if (size == -1) v = static_cast<short>(v);
          if (size <= -2) v = static_cast<signed char>(v);
        }
        const bool negative = v < 0;
        EmitInteger(out, spec, negative ? 0 - static_cast<std::uint64_t>(v) : v, negative, 10,
                    false);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        std::uint64_t v;
        if (size == 2) {
          v = va_arg(args, unsigned long long);
        } else {
          v = size == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
          if (size == -1) v = static_cast<unsigned short>(v);
          if (size <= -2) v = static_cast<unsigned char>(v);
        }
        const unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
        EmitInteger(out, spec, v, false, base, conv == 'X');
        break;
      }
      case 'p': {
        Spec p = spec;
        p.precision = 8;
        EmitInteger(out, p, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false, 16,
                    false);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        Spec s = spec;
        s.zero = false;
        EmitNumber(out, s, "", "", &c, 1, 0);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        Spec t = spec;
        t.zero = false;
        EmitNumber(out, t, "", "", s, Length(s, spec.precision), 0);
        break;
      }
      case 'f':
      case 'F':
        EmitFixed(
            out, spec,
            size == 4 ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double));
        break;
      case '%': out.Emit('%'); break;
      default:
        // Not a format the kit uses: shown as written, so a new one is seen.
        out.Emit('%');
        out.Emit(conv);
        break;
    }
  }
  out.Drain();
  return out.failed ? -1 : static_cast<int>(out.count);
}

}  // namespace

int KitFormat(KitDrain drain, void* context, const char* format, va_list args) {
  Sink out;
  out.drain = drain;
  out.context = context;
  return Format(out, format, args);
}

int KitFormatTo(char* buffer, std::size_t size, const char* format, va_list args) {
  Sink out;
  out.buffer = buffer;
  out.capacity = size;
  const int n = Format(out, format, args);
  if (size != 0) buffer[out.count < size ? out.count : size - 1] = '\0';
  return n;
}

// The rules of the Microsoft C runtime: blanks and tabs separate arguments; a
// quote starts or ends a quoted part, and two quotes inside one give a quote;
// 2n backslashes before a quote give n and the quote counts, 2n+1 give n and a
// literal quote; other backslashes are themselves. The program's name runs to
// the next blank, or within quotes to the next quote, without those rules.
int KitSplitCommandLine(const char* line, char* text, char** argv) {
  const char* p = line;
  char* out = text;
  int argc = 0;

  argv[argc++] = out;
  if (*p == '"') {
    for (++p; *p != '\0' && *p != '"'; ++p) *out++ = *p;
    if (*p == '"') ++p;
  } else {
    for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p) *out++ = *p;
  }
  *out++ = '\0';

  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    argv[argc++] = out;
    bool quoted = false;
    for (;;) {
      std::size_t slashes = 0;
      while (*p == '\\') {
        ++p;
        ++slashes;
      }
      bool copy = true;
      if (*p == '"') {
        if (slashes % 2 == 0) {
          if (quoted && p[1] == '"') {
            ++p;  // "" inside quotes: one literal quote
          } else {
            copy = false;
            quoted = !quoted;
          }
        }
        slashes /= 2;
      }
      while (slashes-- != 0) *out++ = '\\';
      if (*p == '\0' || (!quoted && (*p == ' ' || *p == '\t'))) break;
      if (copy) *out++ = *p;
      ++p;
    }
    *out++ = '\0';
  }
  argv[argc] = nullptr;
  return argc;
}
