#pragma once

// The setup of one blit: the shifts each channel needs between the two layouts and the one row
// function that does the per-pixel work, chosen once from the function tables.

#include <cstdint>

#include "External/prcore/ChannelShift.h"
#include "External/prcore/PixelFormat.h"

namespace prcore
{
// Bits of a blit's kind: 0 copies, 1 scales by nearest sampling, 2 converts, 3 converts with
// nearest sampling, 5 scales filtered (bilinear) within one format.
enum BlitKind
{
    kBlitCopy = 0,
    kBlitScale = 1,
    kBlitConvert = 2,
    kBlitConvertNearest = kBlitConvert | kBlitScale,
    kBlitFilter = 4,
    kBlitFiltered = kBlitFilter | kBlitScale,
};

// One destination row's work. x start and x step are 16.16 fixed point in source pixels; the y
// weight is the 16-bit fraction of the second source row. Rows without scaling ignore all three.
struct BlitScanline
{
    uint8_t* destination = nullptr;
    const uint8_t* source = nullptr;
    const uint8_t* secondSource = nullptr; // filtered rows only
    int count = 0;
    int sourceWidth = 0; // a filter pairs the last column with itself
    int32_t xStart = 0;
    int32_t xStep = 0x10000;
    uint32_t yWeight = 0;
};

struct Blitter;
typedef void (*BlitRowFunction)(const Blitter& blitter, const BlitScanline& scanline);

// Benchmarks and tests compare the specialised rows with the generic rule they must match.
enum BlitterRowChoice
{
    kAllowSpecialisedRows,
    kGenericRowsOnly,
};

struct Blitter
{
    ChannelShift red;
    ChannelShift green;
    ChannelShift blue;
    ChannelShift alpha;
    ChannelShift intensity;
    uint32_t fill = 0; // OR-ed into every converted pixel: opaque alpha for a source without one
    PixelFormat destinationFormat;
    PixelFormat sourceFormat;
    int kind = kBlitCopy;
    BlitRowFunction rowFunction = nullptr;

    // Chooses the row function for two integer formats of at most 32 bits; false, with no row
    // function, for any other pair or kind.
    bool Setup(const PixelFormat& destination, const PixelFormat& source, int blitKind,
               BlitterRowChoice choice = kAllowSpecialisedRows);
    void BlitRow(const BlitScanline& scanline) const { rowFunction(*this, scanline); }
};
} // namespace prcore
