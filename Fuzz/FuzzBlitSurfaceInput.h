#pragma once

// The layout of a FuzzBlitSurface input, shared by the target and the test that writes its seeds.
// All numbers little-endian:
//   operation (1 byte: 0 blit, 1 clear, 2 flip, taken modulo 3), blit mode (1 signed byte),
//   clear colour (4), clear channel mask (1),
//   destination, then source, each: width (2, signed), height (2, signed), pitch change (1, signed,
//   added to the tight row size), format index (1: a format of kFormats, or any larger value for
//   the custom format that follows), custom format: bits (1), kind (1: bit 0 integer, bit 1 float,
//   bit 2 intensity layout), red, green, blue and alpha masks (4 each),
//   then the bytes the source's pixels are filled with, repeated (the destination starts as
//   their complement).

#include <cstdint>
#include <cstring>
#include <vector>

#include "External/prcore/PixelFormat.h"

namespace fuzzblitsurface
{
using namespace prcore;

const PixelFormat kFormats[] = {
    GetWellKnownPixelFormat(kPixelFormatI8),
    GetWellKnownPixelFormat(kPixelFormatRGB332),
    GetWellKnownPixelFormat(kPixelFormatRGB565),
    GetWellKnownPixelFormat(kPixelFormatRGB888),
    GetWellKnownPixelFormat(kPixelFormatARGB1555),
    GetWellKnownPixelFormat(kPixelFormatARGB4444),
    GetWellKnownPixelFormat(kPixelFormatARGB8888),
    PixelFormat(8, 0, 0xff, kPixelIntegerChannels),                                         // Alpha8
    PixelFormat(24, 0x0000ff, 0x00ff00, 0xff0000, 0, kPixelIntegerChannels),                // RGB24
    PixelFormat(32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, kPixelIntegerChannels), // RGBA32
    PixelFormat(32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, kPixelIntegerChannels), // ARGB32
    PixelFormat(128, 1u << 1, 1u << 2, 1u << 3, 1u << 0, kPixelFloatChannels),              // ARGBFloat
    PixelFormat(96, 1u << 0, 1u << 1, 1u << 2, 0, kPixelFloatChannels),                     // three floats
    PixelFormat(),                                                                          // no layout
};
const int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

enum Operation
{
    kOperationBlit = 0,
    kOperationClear = 1,
    kOperationFlip = 2,
};

struct CustomFormat
{
    uint8_t bits = 0;
    uint8_t kind = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha

    PixelFormat Build() const
    {
        const uint32_t channels = ((kind & 1) ? uint32_t(kPixelIntegerChannels) : 0u) |
                                  ((kind & 2) ? uint32_t(kPixelFloatChannels) : 0u);
        if (kind & 4)
            return PixelFormat(bits, masks[2], masks[3], channels);
        return PixelFormat(bits, masks[0], masks[1], masks[2], masks[3], channels);
    }
};

struct SurfaceDescription
{
    int16_t width = 0;
    int16_t height = 0;
    int8_t pitchChange = 0;
    uint8_t formatIndex = 0;
    CustomFormat custom;

    PixelFormat Format() const { return formatIndex < kFormatCount ? kFormats[formatIndex] : custom.Build(); }
};

struct Input
{
    uint8_t operation = kOperationBlit;
    int8_t mode = 0;
    uint32_t colour = 0;
    uint8_t channelMask = 0;
    SurfaceDescription destination;
    SurfaceDescription source;
    std::vector<uint8_t> pixels;
};

const size_t kSurfaceBytes = 2 + 2 + 1 + 1 + 1 + 1 + 16;
const size_t kHeaderBytes = 1 + 1 + 4 + 1 + 2 * kSurfaceBytes;

class Reader
{
public:
    explicit Reader(const uint8_t* data) : m_Data(data) {}
    template<class T>
    T Read()
    {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | (static_cast<uint64_t>(m_Data[m_Offset + i]) << (8 * i)));
        m_Offset += sizeof(T);
        return value;
    }
    size_t Offset() const { return m_Offset; }

private:
    const uint8_t* m_Data;
    size_t m_Offset = 0;
};

inline SurfaceDescription ReadSurface(Reader& reader)
{
    SurfaceDescription surface;
    surface.width = static_cast<int16_t>(reader.Read<uint16_t>());
    surface.height = static_cast<int16_t>(reader.Read<uint16_t>());
    surface.pitchChange = static_cast<int8_t>(reader.Read<uint8_t>());
    surface.formatIndex = reader.Read<uint8_t>();
    surface.custom.bits = reader.Read<uint8_t>();
    surface.custom.kind = reader.Read<uint8_t>();
    for (uint32_t& mask : surface.custom.masks)
        mask = reader.Read<uint32_t>();
    return surface;
}

// False when the input is shorter than its header.
inline bool ParseInput(const uint8_t* data, size_t size, Input& input)
{
    if (size < kHeaderBytes)
        return false;
    Reader reader(data);
    input.operation = reader.Read<uint8_t>() % 3;
    input.mode = static_cast<int8_t>(reader.Read<uint8_t>());
    input.colour = reader.Read<uint32_t>();
    input.channelMask = reader.Read<uint8_t>();
    input.destination = ReadSurface(reader);
    input.source = ReadSurface(reader);
    input.pixels.assign(data + reader.Offset(), data + size);
    return true;
}

template<class T>
void Append(std::vector<uint8_t>& bytes, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

inline void WriteSurface(std::vector<uint8_t>& bytes, const SurfaceDescription& surface)
{
    Append(bytes, static_cast<uint16_t>(surface.width));
    Append(bytes, static_cast<uint16_t>(surface.height));
    Append(bytes, static_cast<uint8_t>(surface.pitchChange));
    Append(bytes, surface.formatIndex);
    Append(bytes, surface.custom.bits);
    Append(bytes, surface.custom.kind);
    for (uint32_t mask : surface.custom.masks)
        Append(bytes, mask);
}

inline std::vector<uint8_t> WriteInput(const Input& input)
{
    std::vector<uint8_t> bytes;
    Append(bytes, input.operation);
    Append(bytes, static_cast<uint8_t>(input.mode));
    Append(bytes, input.colour);
    Append(bytes, input.channelMask);
    WriteSurface(bytes, input.destination);
    WriteSurface(bytes, input.source);
    bytes.insert(bytes.end(), input.pixels.begin(), input.pixels.end());
    return bytes;
}
} // namespace fuzzblitsurface
