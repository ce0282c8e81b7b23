#pragma once

#include <string>

// The system's text for an error number (errno), as it comes; "Unknown error [<code>]" when the
// system has none for it. Safe from any thread.
std::string FormatSystemError(int code);

// The same into a caller's buffer, for the crash handler, which may not allocate. The text is cut
// to fit; returns buffer.
const char* FormatSystemErrorInto(int code, char* buffer, unsigned size);
