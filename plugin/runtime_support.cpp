// The C library functions vornalis.dll may need, since it links no runtime.
//
// What the DLL links of them is what its code calls: memchr (the tail search
// for an end-of-text mark, the end of a volume query's texts, std::string_view::find in
// the drive list's split) and strlen (the length of a zero-terminated text
// seen as a string_view). The copies, fills and comparisons of the core are
// expanded inline by the compiler today, so the linker's --gc-sections drops
// memcpy, memmove, memset and memcmp (the symbols of the built DLL's .debug
// file show only memchr and strlen). They are kept all the same, because GCC
// "requires the freestanding environment provide memcpy, memmove, memset and
// memcmp" (GCC manual, Standards) and may emit a call of any of them for a
// struct copy or a zero fill at another optimisation level or in another
// release; without them such a build would fail to link.
//
// Plain byte loops: the largest block is the 16 KiB section buffer, written
// once per section, and a run's time is all in the drive queries.
//
// Built with -fno-builtin and -fno-tree-loop-distribute-patterns, so the
// loops are not turned back into calls of these same functions. The native
// test (tests/unit/runtime_support_test.cpp) compiles this file under other
// names, with VORNALIS_RUNTIME_NAME, so that it tests these loops and not the
// C library's functions of the same names.
#include <cstddef>

#ifndef VORNALIS_RUNTIME_NAME
#define VORNALIS_RUNTIME_NAME(name) name
#endif

extern "C" {

void* VORNALIS_RUNTIME_NAME(memcpy)(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n-- != 0) *d++ = *s++;
  return to;
}

void* VORNALIS_RUNTIME_NAME(memmove)(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n-- != 0) d[n] = s[n];
  }
  return to;
}

void* VORNALIS_RUNTIME_NAME(memset)(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int VORNALIS_RUNTIME_NAME(memcmp)(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* VORNALIS_RUNTIME_NAME(memchr)(const void* from, int value, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(from);
  for (; n != 0; --n, ++s) {
    if (*s == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t VORNALIS_RUNTIME_NAME(strlen)(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

}  // extern "C"
