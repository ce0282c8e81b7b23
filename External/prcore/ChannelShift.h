#pragma once

// Moves one channel's bits from where a source layout keeps them to where a destination wants
// them. Channels are aligned at their top bits: widening leaves the new low bits zero, narrowing
// drops low bits; nothing rounds or replicates bits.

#include <cstdint>

namespace prcore
{
struct ChannelShift
{
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t mask = 0; // a zero mask: the channel contributes nothing

    uint32_t Apply(uint32_t pixel) const { return ((pixel >> right) << left) & mask; }
    // For shifts made by ToByteChannel: the channel's 8-bit value, and its placement back.
    uint32_t ByteValue(uint32_t pixel) const { return ((pixel >> right) << left) & 0xffu; }
    uint32_t Place(uint32_t value) const { return ((value >> left) << right) & mask; }
};

ChannelShift ChannelConvert(uint32_t sourceMask, uint32_t destinationMask);

// The eight bits of a pixel that end at the channel's top bit (lower neighbouring bits included),
// or the channel moved up with zero low bits when it sits at the bottom: what bilinear filtering
// of an arbitrary layout works on.
ChannelShift ToByteChannel(uint32_t mask);
} // namespace prcore
