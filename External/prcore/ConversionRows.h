#pragma once

// Row functions of the generic conversion rule and the nearest-sampling pixel copy, chosen by
// bytes per pixel (1 to 4); null for any other size.

#include "External/prcore/Blitter.h"

namespace prcore
{
BlitRowFunction GetNearestCopyRow(int bytesPerPixel);
BlitRowFunction GetGenericConversionRow(int sourceBytes, int destinationBytes, bool intensityDestination,
                                        bool nearest);
} // namespace prcore
