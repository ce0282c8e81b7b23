#pragma once

// Conversion rows between the well-known RGB formats with their shifts fixed at compile time.
// They give the generic rule's results, except that alpha widened from ARGB1555 or ARGB4444 is
// spread over the whole new range (1 bit to 15 or 255, 4 bits times 17), so an opaque pixel stays
// fully opaque.

#include "External/prcore/Blitter.h"

namespace prcore
{
// Null when the two are the same format or either has no dedicated conversions (I8).
BlitRowFunction GetPairConversionRow(WellKnownPixelFormat destination, WellKnownPixelFormat source,
                                            bool nearest);
} // namespace prcore
