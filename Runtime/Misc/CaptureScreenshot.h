#pragma once

// Screenshots that scripts ask for (Application.CaptureScreenshot). The request only names the
// file; the frame that follows writes it, once the cameras and the GUI have drawn and before the
// device ends the frame, as an RGB PNG of the render window, top row first. At most one request
// waits at a time. Main thread only.

#include <string>

// Keeps the file name, made absolute against the base folder (a relative name lands in the data
// folder), as the one pending screenshot; a later request before the frame captures it replaces
// it. Also puts the capture step into the player loop's table (PlayerLoopServices.h).
void RequestScreenshot(const std::string& fileName);
// The pending file's absolute path; empty when none.
const std::string& GetPendingScreenshot();
// Forgets the pending screenshot and returns its path.
std::string TakePendingScreenshot();

// The frame's capture step. With a screenshot pending: reads the render window's pixels back
// from the current device and writes them to the pending path. Nothing to read from (no device,
// no window) or a failed read-back logs "Failed to capture screen shot" and writes nothing; a
// file that cannot be encoded or written logs "Failed to store screen shot". The request is
// gone afterwards whatever happened.
//
// The render window is the render manager's window rectangle (PlayerLoopServices'
// getRenderWindowRect), which the screen manager sets after every resolution change; in batch
// mode, which has no window, it keeps its first 128 × 128, and the null device reads back
// nothing, so that picture is black. Without a render manager, or while its rectangle has no area,
// it is the device's back buffer.
void CaptureScreenshotIfPending();
