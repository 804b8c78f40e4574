// The kit runtime's printf and command-line split, natively: the formatter
// against the C library's own vsnprintf on the formats the kit uses and their
// edges, and the split against the examples of Microsoft's "Parsing C++
// command-line arguments" (learn.microsoft.com/cpp/cpp/main-function-command-line-args).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/kit_text.h"

namespace {

// Formats through KitFormatTo and also checks the count it returns. That check holds only while
// the whole text fits in 511 bytes and contains no zero byte, since strlen stops at the first one.
// The attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string Kit(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = KitFormatTo(buffer, sizeof buffer, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

__attribute__((format(printf, 1, 2))) std::string Libc(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Both calls get the same argument list, so each argument is evaluated twice and must have no side
// effects.
#define SAME(...) EXPECT_EQ(Kit(__VA_ARGS__), Libc(__VA_ARGS__))

TEST(KitFormat, IntegersAsTheCLibraryPrintsThem) {
  SAME("%d %i %u", 0, -7, 4000000000u);
  // The zero fill goes between the sign and the digits: -42 in width 5 has a body of 3, so 2 zeros
  // give -0042. The last case prints nothing between its brackets, as the value 0 with the
  // precision 0 has no digits.
  SAME("[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%.0d]", 42, 42, -42, 42, 42, 7, 0);
  // The smallest values have no positive counterpart in their type, so Format must negate them as
  // unsigned. They are written as a subtraction because the bare literal would not fit.
  SAME("%ld %lu %lld %llu", -2147483647L - 1, 4294967295UL, -9223372036854775807LL - 1,
       18446744073709551615ULL);
  // The # flag on octal raises the digit count by one instead of adding a prefix: 8 has the digits
  // 10, so three digits are asked for and 010 comes out.
  SAME("%x %X %08lX %02X %04X %#x %#o %o", 0xbeefu, 0xbeefu, 0x1234ABCDUL, 0xAu, 0xFu, 255u, 8u,
       8u);
  SAME("%hd %hu %hhd %hhu", static_cast<short>(-1234), static_cast<unsigned short>(65000),
       static_cast<signed char>(-5), static_cast<unsigned char>(200));
  // Each * takes its width from the arguments before the value is taken: 6 then 5, and 4 then 3.
  SAME("%zu %2d|%*d|%-*d|", static_cast<std::size_t>(123), 7, 6, 5, 4, 3);
}

TEST(KitFormat, TextsAndCharacters) {
  SAME("[%s] [%10s] [%-10s] [%.2s] [%*s] [%-*s]", "abc", "abc", "abc", "abc", 3, "", 6, "ab");
  SAME("[%c] [%3c] [%-3c] 100%% %s", 'x', 'y', 'z', "");
}

TEST(KitFormat, FixedPointRoundsToNearestWithTiesToEven) {
  // 0.125 and 2.25 are exact halves; 1234.5675 lies just above its half.
  SAME("%.1f %.2f %.3f %.2f", 2.25, 0.125, 1234.5675, 0.375);
  // As doubles, 0.05 lies just above its decimal and 9.95 just below, so they give 0.1 and 9.9.
  // The last three are exact ties and go to the even neighbour: 0, 2 and 2.
  SAME("%.1f %.1f %.0f %.0f %.0f", 0.05, 9.95, 0.5, 1.5, 2.5);
  // A negative value that rounds to zero keeps its sign: -0.00.
  SAME("%.3f %.1f %f %.2f", 1.0 / 3, 3638.94, 1.5, -0.004);
  SAME("[%8.2f] [%-8.1f] [%08.3f] [%+.1f]", 3.14159, 2.5, -1.0, 0.0);
  // The carry can lengthen the number: 99.99 scaled by 10 has the digits 999, which round up to
  // 1000 and print as 100.0. The last value is an exact tie at 12345678912.5 and stays at the even
  // 2.
  SAME("%.1f %.3f %.2f", 99.99, 999999.9995, 123456789.125);
}

TEST(KitFormat, PointersAsEightLowerCaseDigits) {
  // The toolchain's printf, which the kit's programs printed with before.
  EXPECT_EQ(Kit("%p", reinterpret_cast<void*>(0x63fe8c)), "0063fe8c");
  // Zero still yields one digit, and the precision of 8 puts seven more zeros before it.
  EXPECT_EQ(Kit("%p", nullptr), "00000000");
}

TEST(KitFormat, CutsToTheBufferAndCountsTheWholeText) {
  auto cut = [](std::size_t size, const char* format, ...) {
    char buffer[16];
    // With no zero byte in the buffer beforehand, the end that strlen finds is one KitFormatTo
    // wrote.
    std::memset(buffer, '#', sizeof buffer);
    va_list args;
    va_start(args, format);
    const int n = KitFormatTo(buffer, size, format, args);
    va_end(args);
    // For the size 0 nothing is written, not even the end, so strlen must not run.
    return std::make_pair(n, std::string(buffer, size == 0 ? 0 : std::strlen(buffer)));
  };
  // The whole text, abcdef-12, has 9 bytes; 5 bytes of room hold four of them and the zero byte.
  EXPECT_EQ(cut(5, "%s-%d", "abcdef", 12), std::make_pair(9, std::string("abcd")));
  EXPECT_EQ(cut(1, "%d", 12345), std::make_pair(5, std::string("")));
  EXPECT_EQ(cut(0, "%d", 12345).first, 5);
}

TEST(KitFormat, DrainsInPiecesAndReportsAFailedDrain) {
  std::string out(600, 'a');
  struct Gathered {
    std::string text;
    int calls = 0;
    bool fail = false;
  } g;
  // It captures nothing, so it converts to the plain function pointer KitDrain; its state arrives
  // through context.
  auto drain = [](void* context, const char* text, std::size_t n) {
    auto* gathered = static_cast<Gathered*>(context);
    ++gathered->calls;
    gathered->text.append(text, n);
    return !gathered->fail;
  };
  auto run = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = KitFormat(drain, &g, format, args);
    va_end(args);
    return n;
  };
  // 602 bytes pass through the 256-byte chunk as pieces of 256, 256 and 90.
  EXPECT_EQ(run("<%s>", out.c_str()), 602);
  EXPECT_EQ(g.text, "<" + out + ">");
  EXPECT_GT(g.calls, 1);
  g = Gathered{};
  g.fail = true;
  // One byte never fills the chunk, so the failure shows only in the drain at the end of the
  // format.
  EXPECT_EQ(run("%s", "x"), -1);
}

// The buffers have exactly the sizes kit_text.h asks for. The strings are copied out before the
// buffers go away.
std::vector<std::string> Split(const char* line) {
  std::vector<char> text(2 * std::strlen(line) + 2);
  std::vector<char*> argv(std::strlen(line) / 2 + 2);
  const int argc = KitSplitCommandLine(line, text.data(), argv.data());
  EXPECT_EQ(argv[argc], nullptr);
  return std::vector<std::string>(argv.begin(), argv.begin() + argc);
}

using Args = std::vector<std::string>;

TEST(KitCommandLine, MicrosoftsExamples) {
  EXPECT_EQ(Split("p \"a b c\" d e"), (Args{"p", "a b c", "d", "e"}));
  EXPECT_EQ(Split("p \"ab\\\"c\" \"\\\\\" d"), (Args{"p", "ab\"c", "\\", "d"}));
  EXPECT_EQ(Split("p a\\\\\\b d\"e f\"g h"), (Args{"p", "a\\\\\\b", "de fg", "h"}));
  // Three backslashes before a quote give one backslash and a literal quote, so the blank after b
  // still separates.
  EXPECT_EQ(Split("p a\\\\\\\"b c d"), (Args{"p", "a\\\"b", "c", "d"}));
  // Four backslashes give two, and the quote opens a quoted part that keeps the blank.
  EXPECT_EQ(Split("p a\\\\\\\\\"b c\" d e"), (Args{"p", "a\\\\b c", "d", "e"}));
  // The doubled quote gives one literal quote and leaves the quoted part open, so the rest of the
  // line belongs to the same argument.
  EXPECT_EQ(Split("p a\"b\"\" c d"), (Args{"p", "ab\" c d"}));
}

TEST(KitCommandLine, ProgramNameBlanksAndEmptyArguments) {
  // The name is taken as it stands: within quotes up to the next quote, no
  // backslash rules.
  EXPECT_EQ(Split("\"C:\\Program Files\\kit\\vhost.exe\" --plugin x"),
            (Args{"C:\\Program Files\\kit\\vhost.exe", "--plugin", "x"}));
  // "C:\" opens a quote that \" does not close: the blanks after it are
  // part of the argument.
  EXPECT_EQ(Split("vhost.exe\t --drives  \"\"  \"C:\\\"  "),
            (Args{"vhost.exe", "--drives", "", "C:\"  "}));
  EXPECT_EQ(Split("vhost.exe --drives \"C:\\\\\" x"), (Args{"vhost.exe", "--drives", "C:\\", "x"}));
  EXPECT_EQ(Split("vhost.exe"), (Args{"vhost.exe"}));
  // Even an empty line yields the program's name, as an empty string.
  EXPECT_EQ(Split(""), (Args{""}));
}

}  // namespace
