#pragma once

// The blitter's entry points: moving pixels between two surfaces (copy, conversion between
// formats, nearest or filtered scaling), clearing selected channels and turning rows over. Empty
// surfaces (a side of 0 or less, or no data) are left alone. Surfaces with float channels go
// through the float blitter.

#include <cstdint>

#include "External/prcore/PixelSurface.h"

namespace prcore
{
enum BlitMode
{
    kBlitModeNoScale = 0,  // converts only the overlapping top-left rectangle
    kBlitModeNearest = 1,  // scales to the destination's size by nearest sampling
    kBlitModeFiltered = 2, // scales bilinearly within one format, nearest across formats
};

// 16.16 stepping needs every side of a scaling blit below this; larger ones are refused.
const int kMaxScaledSurfaceSide = 32767;

// Overwrites the destination's pixels. Unknown formats, and integer formats of more than 32 bits
// outside a plain copy, leave it unchanged.
void BlitSurface(const PixelSurface& destination, const PixelSurface& source, int mode);

enum ClearChannelMask
{
    kClearColorChannels = 1, // red, green and blue, or intensity
    kClearAlphaChannel = 2,
};
// colour is a << 24 | r << 16 | g << 8 | b; only the selected channels of each pixel change.
void ClearSurface(const PixelSurface& surface, uint32_t colour, int channelMask);

// Reverses the order of the rows.
void FlipSurface(const PixelSurface& surface);
} // namespace prcore
