#pragma once

// The Direct3D 11 device's creation entry, which device selection calls on "force-d3d11".

class GfxDevice;

// The new Direct3D 11 device, or null when Direct3D 11 cannot be initialised. On this platform
// there is no Direct3D 11: initialisation reports the library missing and the result is always
// null, so device selection falls back as its rules say.
GfxDevice* CreateGfxDeviceD3D11();
