// printf's formatting and the command line's split, as the kit's runtime
// (kit_runtime.cpp) does them; portable, so they are tested natively.
#pragma once

#include <cstdarg>
#include <cstddef>

// Takes n bytes of formatted text; false when they could not be written.
using KitDrain = bool (*)(void* context, const char* text, std::size_t n);

// printf's format with the kit's conversions (kit_runtime.cpp lists them),
// handed to drain in pieces. The number of bytes, or -1 when drain failed.
int KitFormat(KitDrain drain, void* context, const char* format, va_list args);

// The same into buffer, cut to size - 1 bytes and ended with a zero byte; the
// number of bytes the whole text has, as vsnprintf counts.
int KitFormatTo(char* buffer, std::size_t size, const char* format, va_list args);

// Splits a command line as the Microsoft C runtime does (the rules are in
// kit_text.cpp). text must hold 2 * strlen(line) + 2 bytes and argv
// strlen(line) / 2 + 2 pointers; returns argc, argv[argc] being null.
int KitSplitCommandLine(const char* line, char* text, char** argv);
