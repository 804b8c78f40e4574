// A length byte followed by up to Capacity single-byte characters, the text
// form shared with the host. Fixed storage, never on the heap; text beyond the
// capacity is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vornalis {

// The first n characters of s (all of s when shorter). Unlike substr it has
// no failure path, so no exception machinery comes into the DLL with it.
constexpr std::string_view Prefix(std::string_view s, std::size_t n) {
  return {s.data(), n < s.size() ? n : s.size()};
}

template <std::size_t Capacity>
struct CountedString {
  static_assert(Capacity >= 1 && Capacity <= 255);
  std::uint8_t length;
  char text[Capacity];

  static constexpr std::size_t capacity() { return Capacity; }
  std::size_t size() const { return length < Capacity ? length : Capacity; }
  std::string_view view() const { return {text, size()}; }

  void clear() { length = 0; }
  void assign(std::string_view s) {
    length = 0;
    append(s);
  }
  void append(std::string_view s) {
    const std::size_t room = Capacity - size();
    const std::size_t n = s.size() < room ? s.size() : room;
    if (n != 0) std::memcpy(text + size(), s.data(), n);
    length = static_cast<std::uint8_t>(size() + n);
  }
  void append(char c, std::size_t count = 1) {
    while (count-- != 0 && size() < Capacity) text[length++] = c;
  }
};

static_assert(sizeof(CountedString<255>) == 256);
static_assert(sizeof(CountedString<15>) == 16);
static_assert(alignof(CountedString<255>) == 1);

using Text255 = CountedString<255>;

// The text of a counted string as a zero-terminated name for the Windows API.
// An embedded zero byte ends the name early, as the API would read it.
struct ZeroTerminated {
  char chars[256];
  explicit ZeroTerminated(std::string_view s) {
    const std::size_t n = s.size() < 255 ? s.size() : 255;
    if (n != 0) std::memcpy(chars, s.data(), n);
    chars[n] = '\0';
  }
  const char* c_str() const { return chars; }
};

}  // namespace vornalis
