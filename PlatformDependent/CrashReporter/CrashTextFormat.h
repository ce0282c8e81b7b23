#pragma once

// The crash path's own formatter: printf's way of writing numbers and text into a fixed buffer,
// without the C library's locale, locks or allocation, so it can run inside a signal handler.
//
// Conversions: %s (null prints "(null)"), %c, %d and %i (int), %u, %x and %X (unsigned int),
// %ld, %lu, %lx (64-bit) and %%, with the "-" and "0" flags and a width. Anything else is copied
// as it stands.

#include <cstdarg>
#include <cstddef>

// Formats into `buffer` (always terminated when capacity > 0) and returns the length written,
// at most capacity - 1: text that does not fit is cut.
size_t FormatCrashText(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatCrashTextList(char* buffer, size_t capacity, const char* format, va_list arguments);
