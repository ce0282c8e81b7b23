#pragma once

// Fills the process's graphics caps from the Direct3D 9 object before the device exists:
// identification, limits, feature flags, texture and render-texture formats, the device caps the
// context and device read, and the vendor workarounds. Prints the "Direct3D:" summary.

#include <cstdint>

struct GraphicsCaps;

// Reads the context's Direct3D 9 object; called once after LoadD3D9 succeeded.
void FillGraphicsCapsD3D9(GraphicsCaps& caps);

// The workaround table by vendor ID and driver version (high and low 32 bits of the adapter
// identifier's driver version); then the video-memory floors every vendor gets.
void ApplyD3D9VendorWorkarounds(GraphicsCaps& caps, int vendorID, uint32_t driverVersionHigh,
                                uint32_t driverVersionLow);

// The Direct3D 9 format of an engine texture format 0..12 (0 when it has none).
uint32_t GetD3D9PlainTextureFormat(int textureFormat);
