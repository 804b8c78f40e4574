// The few C library functions vornalis.dll needs, since it links no runtime:
// the compiler emits calls of memcpy, memmove, memset and memcmp for copies,
// fills and comparisons of records, and the core calls memchr and strlen.
// Plain byte loops: the largest block is the 16 KiB section buffer, written
// once per section, and a run's time is all in the drive queries.
//
// Built with -fno-builtin and -fno-tree-loop-distribute-patterns, so the
// loops are not turned back into calls of these same functions.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n-- != 0) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int value, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(from);
  for (; n != 0; --n, ++s) {
    if (*s == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

}  // extern "C"
