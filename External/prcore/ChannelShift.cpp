/*
 * Works out the shifts and mask that carry a channel between layouts by comparing top bits; an
 * empty mask yields an all-zero shift.
 */
#include "External/prcore/ChannelShift.h"

#include "External/prcore/PixelFormat.h"

namespace prcore
{
ChannelShift ChannelConvert(uint32_t sourceMask, uint32_t destinationMask)
{
    ChannelShift shift;
    if (sourceMask == 0 || destinationMask == 0)
        return shift;
    const int distance = TopBit(destinationMask) - TopBit(sourceMask);
    if (distance > 0)
    {
        shift.left = static_cast<uint32_t>(distance);
        // Red 0xf800 going to 0xff0000 shifts left by 8 under mask 0xf80000.
        shift.mask = (sourceMask << distance) & destinationMask;
    }
    else
    {
        shift.right = static_cast<uint32_t>(-distance);
        shift.mask = (sourceMask >> -distance) & destinationMask;
    }
    return shift;
}

ChannelShift ToByteChannel(uint32_t mask)
{
    ChannelShift shift;
    if (mask == 0)
        return shift;
    const int top = TopBit(mask);
    // Mask 0x1f gets left 3, so 0x1f reads as 0xf8 and Place returns it to 0x1f.
    if (top < 7)
    {
        shift.left = static_cast<uint32_t>(7 - top);
        shift.mask = mask & (0xffu >> (7 - top));
    }
    else
    {
        shift.right = static_cast<uint32_t>(top - 7);
        shift.mask = mask & (0xffu << (top - 7));
    }
    return shift;
}
} // namespace prcore
