// Console lines: "VORNALIS : " and a message, ended by CR LF, on the standard
// output of the host process. A line is gathered in a counted string, so it is
// cut at 255 characters; it is written once and never checked.
//
// Every text printed here has its copy in the tests, which compare the lines
// exactly: tests/console_texts.h, which names the other places that spell one.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace vornalis {

// Writes "VORNALIS : ", the message and the tail as one line. Not inline: each
// of the many places that write a line is then a call, not a copy of its own
// of the gathering.
void PrintLine(Platform& platform, std::string_view message, std::string_view tail = {});

}  // namespace vornalis
