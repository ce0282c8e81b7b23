#pragma once

// What a texture upload claims of its data, by the sizes it is given (every level, face and
// slice), and a read of all of it as a device copying the texels does. The recording device of
// the tests and the reading device of the fuzz targets both read uploads this way, so under the
// address sanitizer an upload that claims more than its caller holds fails where it is made.

#include <algorithm>
#include <cstdint>

#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace texelreading
{
// The levels an upload sends: at least one, at most a full chain of the size.
inline int ClaimedLevels(int mipCount, int width, int height, int depth)
{
    return std::min(std::max(mipCount, 1), CalculateMipMapCount3D(width, height, depth));
}

inline int64_t Claimed2D(int width, int height, int format, int mipCount)
{
    if (width <= 0 || height <= 0)
        return 0;
    return CalculateImageMipMapSize64(width, height, format, ClaimedLevels(mipCount, width, height, 1));
}

inline int64_t ClaimedSubData2D(int width, int height, int format)
{
    return width > 0 && height > 0 ? CalculateImageSize64(width, height, format) : 0;
}

// Faces lie face data size apart; the last one's chain ends the data.
inline int64_t ClaimedCube(int faceDataSize, int size, int format, int mipCount)
{
    if (size <= 0 || faceDataSize < 0)
        return 0;
    return int64_t(5) * faceDataSize +
           CalculateImageMipMapSize64(size, size, format, ClaimedLevels(mipCount, size, size, 1));
}

// Each volume level holds all its slices, every side halving.
inline int64_t Claimed3D(int width, int height, int depth, int format, int mipCount)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    int64_t bytes = 0;
    for (int level = 0; level < ClaimedLevels(mipCount, width, height, depth); ++level)
        bytes += CalculateImageSize64(std::max(width >> level, 1), std::max(height >> level, 1), format) *
                 std::max(depth >> level, 1);
    return bytes;
}

// Every byte of the range, folded into a checksum the caller keeps (so the reads stay).
inline uint32_t ReadBytes(const uint8_t* data, int64_t bytes)
{
    uint32_t sum = 2166136261u;
    if (data == nullptr)
        return 0;
    for (int64_t i = 0; i < bytes; ++i)
        sum = (sum ^ data[i]) * 16777619u;
    return sum;
}

// The batch-mode device, except that it reads every texel an upload claims.
class TexelReadingDevice : public NullGfxDevice
{
public:
    void UploadTexture2D(TextureID, TextureDimension, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t, int, int) override
    {
        m_Checksum ^= ReadBytes(data, Claimed2D(width, height, format, mipCount));
    }
    void UploadTextureSubData2D(TextureID, const uint8_t* data, int, int, int, int width, int height,
                                TextureFormat format) override
    {
        m_Checksum ^= ReadBytes(data, ClaimedSubData2D(width, height, format));
    }
    void UploadTextureCube(TextureID, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t) override
    {
        m_Checksum ^= ReadBytes(data, ClaimedCube(faceDataSize, size, format, mipCount));
    }
    void UploadTexture3D(TextureID, const uint8_t* data, int width, int height, int depth, TextureFormat format,
                         int mipCount, uint32_t) override
    {
        m_Checksum ^= ReadBytes(data, Claimed3D(width, height, depth, format, mipCount));
    }
    uint32_t GetChecksum() const { return m_Checksum; }

private:
    uint32_t m_Checksum = 0;
};
} // namespace texelreading
