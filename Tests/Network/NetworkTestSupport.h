#pragma once

// Bit strings of streams, so tests compare what goes on the wire bit for bit.

#include <string>

#include "External/NetworkPeer/NetworkBitStream.h"

inline std::string NetworkStreamBits(const NetworkBitStream& stream, size_t fromBit = 0)
{
    std::string bits;
    for (size_t i = fromBit; i < stream.GetNumberOfBitsUsed(); ++i)
        bits += ((stream.GetData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

inline NetworkBitStream NetworkStreamFromBits(const std::string& bits)
{
    NetworkBitStream stream;
    for (char c : bits)
        stream.WriteBit(c == '1');
    return stream;
}
