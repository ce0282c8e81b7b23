#pragma once

// What scripts ask of the player shell rather than of the engine: a URL for the desktop to open.
// The script bindings forward the request; the shell installs the URL opener at start. (A
// screenshot is the engine's own business: Runtime/Misc/CaptureScreenshot.h.) Main thread only.

#include <string>

// The shell's way of handing a URL to the desktop; answers whether the opener was started.
typedef bool (*URLOpener)(const std::string& url);
// Null uninstalls.
void SetURLOpener(URLOpener opener);
// False, with an error, while no opener is installed (a player without a desktop).
bool OpenURLForScript(const std::string& url);
