#include "base/console.h"

#include <cstring>

#include "base/counted_string.h"

namespace vornalis {

using namespace std::string_view_literals;

void PrintLine(Platform& platform, std::string_view message, std::string_view tail) {
  Text255 line;
  line.assign("VORNALIS : "sv);
  line.append(message);
  line.append(tail);
  char bytes[257];
  const std::size_t n = line.size();
  std::memcpy(bytes, line.text, n);
  bytes[n] = '\r';
  bytes[n + 1] = '\n';
  platform.Console(bytes, static_cast<std::uint32_t>(n + 2));
}

}  // namespace vornalis
