#pragma once

// The Direct3D 9 device's creation entry, which device selection calls.

class GfxDevice;

// The new Direct3D 9 device (the reference rasterizer when `reference` is set), or null when
// the Direct3D 9 context cannot be initialised. On this platform there is no Direct3D 9: the
// context reports that the library is missing and the result is always null, so device
// selection falls back to OpenGL.
GfxDevice* CreateGfxDeviceD3D9(bool reference);
