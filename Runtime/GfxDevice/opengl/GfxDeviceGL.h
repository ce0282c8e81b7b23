#pragma once

// The OpenGL device's creation entry, which device selection calls on "force-opengl" and when
// Direct3D 9 fails.

class GfxDevice;

// The new OpenGL device, or null when no usable OpenGL context can be made. The OpenGL device
// is not part of this build yet: the result is always null, and a start that needs a real device
// ends with the fatal "Failed to initialize graphics".
GfxDevice* CreateGfxDeviceGL();
