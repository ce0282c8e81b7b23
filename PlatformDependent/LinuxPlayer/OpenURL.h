#pragma once

// Hands a URL to the desktop, which opens it in the user's browser or mail program.
//
// Only http, https and mailto URLs are handed over (the scheme's letter case is ignored); any
// other URL, one holding control characters, and one too long for the original platform's
// 2084-character URL buffer (2083 characters and the terminator) are refused with a logged error.
// The opener, "xdg-open", is started directly with the URL as its one argument (no shell reads
// the URL), with default signal handling whatever the player blocks; a start that fails prints
// "OpenURL failed with error %i" with the system's error number. The opener runs on its own; it
// is reaped when it ends.
//
// Answers whether the opener was started.
#include <string>

bool OpenURL(const std::string& url);
