#pragma once

// Filtered (bilinear) scaling rows within one format. The generic rows filter 8-bit views of each
// channel (ToByteChannel); the well-known 16-, 24- and 32-bit formats filter their channels at
// native width, several channels in one word.

#include "External/prcore/Blitter.h"

namespace prcore
{
BlitRowFunction GetGenericBilinearRow(int bytesPerPixel, bool intensityLayout);
// Null for the formats without one (I8, RGB332).
BlitRowFunction GetSpecialisedBilinearRow(WellKnownPixelFormat format);
} // namespace prcore
