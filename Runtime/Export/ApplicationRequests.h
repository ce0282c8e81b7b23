#pragma once

// What scripts ask of the player shell rather than of the engine: a screenshot of the next
// rendered frame and a URL for the desktop to open. The script bindings record or forward the
// request; the shell installs the URL opener at start and writes the pending screenshot after
// rendering a frame. Main thread only.

#include <string>

// Keeps the file name as the one pending screenshot; a later request before the frame is written
// replaces it, so only the last one of a frame becomes a file.
void QueueScreenshot(const std::string& absolutePath);
// The pending file name, empty when none.
const std::string& GetPendingScreenshot();
// Hands the pending file name to the writer and forgets it.
std::string TakePendingScreenshot();

// The shell's way of handing a URL to the desktop; answers whether the opener was started.
typedef bool (*URLOpener)(const std::string& url);
// Null uninstalls.
void SetURLOpener(URLOpener opener);
// False, with an error, while no opener is installed (a player without a desktop).
bool OpenURLForScript(const std::string& url);
