/*
 * Picks the row function for one blit, and fills in the channel shifts only when that row is a
 * generic one. Setup discards earlier state, refuses formats that are not blittable integers, and
 * then chooses by kind, trying specialised rows before generic ones. BlitRow calls the chosen
 * pointer without a test, so it may be used only after Setup has returned true.
 */
#include "External/prcore/Blitter.h"

#include "External/prcore/BilinearRows.h"
#include "External/prcore/ConversionRows.h"
#include "External/prcore/PairConversionRows.h"

namespace prcore
{
namespace
{
void SetupGenericConversion(Blitter& blitter, const PixelFormat& destination, const PixelFormat& source)
{
    // An intensity source offers its intensity for each colour channel.
    const uint32_t sourceRed = source.IsIntensity() ? source.GetIntensityMask() : source.GetRedMask();
    const uint32_t sourceGreen = source.IsIntensity() ? source.GetIntensityMask() : source.GetGreenMask();
    const uint32_t sourceBlue = source.IsIntensity() ? source.GetIntensityMask() : source.GetBlueMask();
    if (destination.IsRGB())
    {
        blitter.red = ChannelConvert(sourceRed, destination.GetRedMask());
        blitter.green = ChannelConvert(sourceGreen, destination.GetGreenMask());
        blitter.blue = ChannelConvert(sourceBlue, destination.GetBlueMask());
    }
    else
    {
        // Colour goes through 8-bit luminance on its way into the intensity bits.
        blitter.red = ChannelConvert(sourceRed, 0xff);
        blitter.green = ChannelConvert(sourceGreen, 0xff);
        blitter.blue = ChannelConvert(sourceBlue, 0xff);
        // The second half of the route: 8-bit luminance to the destination's bits. A mask of 0x0f
        // keeps its top four bits.
        blitter.intensity = ChannelConvert(0xff, destination.GetIntensityMask());
    }
    blitter.alpha = ChannelConvert(source.GetAlphaMask(), destination.GetAlphaMask());
    // Without source alpha the shift above is empty and adds nothing, so fill sets all the
    // destination's alpha bits instead. It is 0 when the destination has no alpha either.
    blitter.fill = source.GetAlphaMask() == 0 ? destination.GetAlphaMask() : 0;
}

// One format is enough because source and destination share it: the same shift takes a channel out
// as a byte and puts the filtered byte back.
void SetupGenericBilinear(Blitter& blitter, const PixelFormat& format)
{
    if (format.IsRGB())
    {
        blitter.red = ToByteChannel(format.GetRedMask());
        blitter.green = ToByteChannel(format.GetGreenMask());
        blitter.blue = ToByteChannel(format.GetBlueMask());
    }
    else
    {
        blitter.intensity = ToByteChannel(format.GetIntensityMask());
    }
    blitter.alpha = ToByteChannel(format.GetAlphaMask());
}
} // namespace

bool Blitter::Setup(const PixelFormat& destination, const PixelFormat& source, int blitKind, BlitterRowChoice choice)
{
    *this = Blitter();
    // The reset above also clears the row function of an earlier Setup, so the null tests below
    // see only this call's choice.
    destinationFormat = destination;
    sourceFormat = source;
    kind = blitKind;
    if (!destination.IsBlittableInteger() || !source.IsBlittableInteger())
        return false;

    const bool allowSpecialised = choice == kAllowSpecialisedRows;
    const WellKnownPixelFormat knownDestination = FindWellKnownPixelFormat(destination);
    const WellKnownPixelFormat knownSource = FindWellKnownPixelFormat(source);
    switch (blitKind)
    {
        // Plain scaling moves whole pixels, so differing formats leave the row function null and
        // Setup fails.
        case kBlitScale:
            if (destination.IsSameFormat(source))
                rowFunction = GetNearestCopyRow(source.GetBytesPerPixel());
            break;
        case kBlitConvert:
        case kBlitConvertNearest:
        {
            const bool nearest = blitKind == kBlitConvertNearest;
            if (allowSpecialised)
                rowFunction = GetPairConversionRow(knownDestination, knownSource, nearest);
            // Reached with null when no row exists for this pair or the caller asked for generic
            // rows only. Specialised rows run with the shifts still zero, so they must not read
            // them.
            if (rowFunction == nullptr)
            {
                SetupGenericConversion(*this, destination, source);
                rowFunction = GetGenericConversionRow(source.GetBytesPerPixel(), destination.GetBytesPerPixel(),
                                                      destination.IsIntensity(), nearest);
            }
            break;
        }
        case kBlitFiltered:
            if (!destination.IsSameFormat(source))
                break;
            if (allowSpecialised)
                rowFunction = GetSpecialisedBilinearRow(knownSource);
            if (rowFunction == nullptr)
            {
                SetupGenericBilinear(*this, source);
                rowFunction = GetGenericBilinearRow(source.GetBytesPerPixel(), source.IsIntensity());
            }
            break;
        // kBlitCopy ends here and fails too; BlitSurface handles copies before it sets up a
        // Blitter.
        default:
            break;
    }
    return rowFunction != nullptr;
}
} // namespace prcore
