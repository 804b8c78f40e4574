// Console lines: "VORNALIS : " and a message, ended by CR LF, on the standard
// output of the host process. A line is gathered in a counted string, so it is
// cut at 255 characters; it is written once and never checked.
//
// Every text printed here has its copy in the tests, which compare the lines
// exactly: tests/console_texts.h, which names the other places that spell one.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "plugin/counted_string.h"

namespace vornalis {

inline void PrintLine(Platform& platform, std::string_view message, std::string_view tail = {}) {
  Text255 line;
  line.assign("VORNALIS : ");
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
