// The DLL's own memory and string functions (plugin/runtime_support.cpp), at
// their edges. The file is compiled into this test under other names, so that
// these are its loops and not the C library's functions of the same names; and
// like the DLL's build, without builtins, so that the compiler does not put
// the C library back in their place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#define VORNALIS_RUNTIME_NAME(name) vornalis_own_##name
#include "plugin/runtime_support.cpp"

namespace vornalis {
namespace {

TEST(RuntimeSupport, MemchrFindsTheFirstOfTheBytesItIsGivenAndNothingBeyond) {
  const unsigned char bytes[] = {0x1A, 'a', 0x1A, 'b', 0xFF, ',', 0};
  const struct {
    const char* name;
    std::size_t from, n;
    int value;
    std::ptrdiff_t at;  // -1: not found
  } cases[] = {
      {"first byte", 0, 7, 0x1A, 0},        {"the first of two", 1, 6, 0x1A, 2},
      {"last byte", 0, 6, ',', 5},          {"last byte, a zero", 0, 7, 0, 6},
      {"just past the end", 0, 5, ',', -1}, {"absent", 0, 7, 'z', -1},
      {"length 0", 0, 0, 0x1A, -1},         {"compared as unsigned char", 0, 7, 0x1FF, 4},
      {"a negative value", 0, 7, -1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const void* found = vornalis_own_memchr(bytes + c.from, c.value, c.n);
    if (c.at < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, bytes + c.at);
    }
  }
}

// A buffer with a canary on each side of the bytes a call may touch.
struct Guarded {
  unsigned char bytes[16];
  Guarded() {
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>('a' + i);
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes), 16); }
};

TEST(RuntimeSupport, MemmoveCopiesOverlappingBytesBothWays) {
  const struct {
    const char* name;
    std::size_t to, from, n;
    std::string_view after;
  } cases[] = {
      {"towards the start", 2, 4, 8, "abefghijklklmnop"},
      {"towards the end", 4, 2, 8, "abcdcdefghijmnop"},
      {"one byte down, overlapping all but one", 0, 1, 15, "bcdefghijklmnopp"},
      {"one byte up, overlapping all but one", 1, 0, 15, "aabcdefghijklmno"},
      {"onto itself", 3, 3, 6, "abcdefghijklmnop"},
      {"length 0", 1, 9, 0, "abcdefghijklmnop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded g;
    EXPECT_EQ(vornalis_own_memmove(g.bytes + c.to, g.bytes + c.from, c.n), g.bytes + c.to);
    EXPECT_EQ(g.Text(), c.after);
  }
}

TEST(RuntimeSupport, MemcpyAndMemsetTouchExactlyTheirBytes) {
  Guarded g;
  const unsigned char source[] = {'1', '2', '3', '4'};
  EXPECT_EQ(vornalis_own_memcpy(g.bytes + 5, source, 4), g.bytes + 5);
  EXPECT_EQ(g.Text(), "abcde1234jklmnop");
  EXPECT_EQ(vornalis_own_memcpy(g.bytes, source, 0), g.bytes);
  EXPECT_EQ(g.Text(), "abcde1234jklmnop");
  // The value is taken as an unsigned char.
  EXPECT_EQ(vornalis_own_memset(g.bytes + 1, 0x100 + '-', 3), g.bytes + 1);
  EXPECT_EQ(g.Text(), "a---e1234jklmnop");
  EXPECT_EQ(vornalis_own_memset(g.bytes + 15, 0, 0), g.bytes + 15);
  EXPECT_EQ(g.Text(), "a---e1234jklmnop");
}

TEST(RuntimeSupport, MemcmpOrdersByTheFirstDifferentByteUnsigned) {
  const struct {
    const char* a;
    const char* b;
    std::size_t n;
    int sign;
  } cases[] = {
      {"abc", "abc", 3, 0}, {"abc", "abd", 3, -1},  {"abd", "abc", 3, 1},      {"abc", "abd", 2, 0},
      {"xyz", "abc", 0, 0}, {"\x80", "\x7f", 1, 1}, {"a\x01", "a\xff", 2, -1}, {"b", "a", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b << ", " << c.n);
    const int got = vornalis_own_memcmp(c.a, c.b, c.n);
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
  }
}

TEST(RuntimeSupport, StrlenCountsUpToTheFirstZero) {
  EXPECT_EQ(vornalis_own_strlen(""), 0u);
  EXPECT_EQ(vornalis_own_strlen("C:\\"), 3u);
  EXPECT_EQ(vornalis_own_strlen("ab\0cd"), 2u);
  const std::string long_text(300, 'x');
  EXPECT_EQ(vornalis_own_strlen(long_text.c_str()), 300u);
}

}  // namespace
}  // namespace vornalis
