#pragma once

// Surfaces whose channels are 32-bit floats. They meet packed integer surfaces only through an
// ARGB8888 temporary, and float pixels always scale bilinearly, whatever mode the caller asked
// for. BlitSurface and ClearSurface hand float surfaces here.

#include <cstdint>

#include "External/prcore/PixelSurface.h"

namespace prcore
{
// A blit in which either surface has float channels. Unknown formats leave the destination
// unchanged.
void BlitFloatSurface(const PixelSurface& destination, const PixelSurface& source, int mode);

// The overlapping top-left rectangle of the two surfaces is written.
void ConvertARGB8888ToFloat(const PixelSurface& destination, const PixelSurface& source);
// Channels are clamped to [0, 1] and rounded; channels the source lacks (and NaNs, as 0) stay
// defined: absent ones give 255.
void ConvertFloatToARGB8888(const PixelSurface& destination, const PixelSurface& source);
// Channels the source lacks are written as 1.0.
void CopyFloatSurface(const PixelSurface& destination, const PixelSurface& source);
// Scales between two surfaces of one four-float format; false, with an error and the destination
// unchanged, otherwise.
bool FloatBilinearBlit(const PixelSurface& destination, const PixelSurface& source);
void ClearFloatSurface(const PixelSurface& surface, uint32_t colour, int channelMask);
} // namespace prcore
