#pragma once

// The 64-bit key of the fixed-function vertex state on Direct3D 9: everything that decides which
// vertex shader stands in for the fixed-function pipeline, so equal keys share one shader.
//
//  bits  0-15  texture matrix mode of units 0-7, 2 bits each (TextureMatrixMode)
//  bits 16-39  texture coordinate source of units 0-7, 3 bits each (TextureSource)
//  bits 40-42  colour material mode (0 off, 1 emission, 2 ambient and diffuse)
//  bits 43-46  texture units in use (0-8)
//  bit  47     the vertex has a colour
//  bit  48     lighting, 49 separate specular, 50 spot, 51 directional, 52 point lights present
//  bit  53     normalise normals

#include <cstdint>

namespace FixedFunctionKeyD3D9
{
enum TextureMatrixMode
{
    kMatrixNone = 0,
    kMatrix2 = 1,
    kMatrix3 = 2,
    kMatrixProjective = 3,
};

enum TextureSource
{
    kSourceUV0 = 0,
    kSourceUV1 = 1,
    kSourceSphereMap = 2,
    kSourceObjectPosition = 3,
    kSourceEyePosition = 4,
    kSourceCubeReflection = 5,
    kSourceCubeNormal = 6,
};

enum : uint64_t
{
    kVertexColorBit = 1ull << 47,
    kLightingBit = 1ull << 48,
    kSpecularBit = 1ull << 49,
    kSpotLightsBit = 1ull << 50,
    kDirectionalLightsBit = 1ull << 51,
    kPointLightsBit = 1ull << 52,
    kNormalizeBit = 1ull << 53,
    kLightTypeBits = kSpotLightsBit | kDirectionalLightsBit | kPointLightsBit,
};

inline int GetMatrixMode(uint64_t key, int unit)
{
    return static_cast<int>((key >> (2 * unit)) & 3);
}
inline uint64_t SetMatrixMode(uint64_t key, int unit, int mode)
{
    return (key & ~(3ull << (2 * unit))) | (static_cast<uint64_t>(mode & 3) << (2 * unit));
}
inline int GetSource(uint64_t key, int unit)
{
    return static_cast<int>((key >> (16 + 3 * unit)) & 7);
}
inline uint64_t SetSource(uint64_t key, int unit, int source)
{
    return (key & ~(7ull << (16 + 3 * unit))) | (static_cast<uint64_t>(source & 7) << (16 + 3 * unit));
}
inline int GetColorMaterial(uint64_t key)
{
    return static_cast<int>((key >> 40) & 7);
}
inline uint64_t SetColorMaterial(uint64_t key, int mode)
{
    return (key & ~(7ull << 40)) | (static_cast<uint64_t>(mode & 7) << 40);
}
inline int GetUnitCount(uint64_t key)
{
    return static_cast<int>((key >> 43) & 15);
}
inline uint64_t SetUnitCount(uint64_t key, int count)
{
    return (key & ~(15ull << 43)) | (static_cast<uint64_t>(count & 15) << 43);
}
} // namespace FixedFunctionKeyD3D9
