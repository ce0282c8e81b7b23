#pragma once

// The device's part of the player loop's frame (PlayerLoopServices.h): begin frame, end frame,
// present and the lost-device test, each forwarded to the current device (GetGfxDevice). With no
// current device they do nothing and the device counts as valid.

// Writes the four members into the player loop's table.
void InstallGfxDeviceFrameServices();
// Clears them again, when they are still these.
void RemoveGfxDeviceFrameServices();
