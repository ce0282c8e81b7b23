/*
 * Describes caller-owned pixel memory in a PixelSurface, storing the pointer without copying
 * pixels.
 */
#include "External/prcore/PixelSurface.h"

#include "Runtime/Utilities/LogAssert.h"

namespace prcore
{
void InitSurface(PixelSurface& surface, int width, int height, int pitch, const PixelFormat& format, void* data)
{
    if (width <= 0 || height <= 0)
        AssertString("width <= 0 || height <= 0");
    surface.width = width;
    surface.height = height;
    // Stored as given; HasValidPitch judges it: width 10 at 4 bytes per pixel needs at least 40.
    surface.pitch = pitch;
    surface.format = format;
    surface.data = static_cast<uint8_t*>(data);
}
} // namespace prcore
