/*
 * Answers questions about texture format codes and computes how many bytes images and mip chains
 * take. Sizes are built in layers: CalculateImageSize64 knows the layout of each format,
 * CalculateImageMipMapSize64 adds it up over the levels, and the int versions clamp those results.
 * The functions keep no state, and negative sides are raised to 0 before they enter a size.
 */
#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <climits>

#include "Runtime/Math/MathUtility.h"

namespace
{
const int kBytesPerPixel[13] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0};

int SaturateToInt(int64_t value)
{
    // Only the upper end needs a clamp, since the sizes passed in are never negative.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int64_t CompressedBlocks(int64_t width, int64_t height)
{
    // A partly covered block counts whole, so 5 x 5 texels take 2 * 2 = 4 blocks, while a zero
    // side gives none.
    return ((width + 3) / 4) * ((height + 3) / 4);
}
} // namespace

bool IsValidTextureFormat(int format)
{
    return (format >= kTexFormatAlpha8 && format <= kTexFormatDXT5) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatETC_RGB4);
}

bool IsCompressedTextureFormat(int format)
{
    return (format >= kTexFormatDXT1 && format <= kTexFormatDXT5) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatETC_RGB4);
}

bool HasAlphaTextureFormat(int format)
{
    // DXT1 counts as having no alpha, as does any code not listed.
    switch (format)
    {
    case kTexFormatAlpha8:
    case kTexFormatARGB4444:
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
    case kTexFormatARGBFloat:
    case kTexFormatAlphaLum16:
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatPVRTC_RGBA2:
    case kTexFormatPVRTC_RGBA4:
        return true;
    default:
        return false;
    }
}

bool IsDXTFormat(int format)
{
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
}

bool IsPVRTCOrETCFormat(int format)
{
    return (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4) || format == kTexFormatETC_RGB4;
}

int GetBytesPerPixel(int format)
{
    // The bound follows the table's length, so a longer table widens the accepted range by itself.
    return format >= 0 && format < static_cast<int>(sizeof(kBytesPerPixel) / sizeof(kBytesPerPixel[0]))
               ? kBytesPerPixel[format]
               : 0;
}

int GetRowBytesFromWidthAndFormat(int width, int format)
{
    return SaturateToInt(static_cast<int64_t>(std::max(width, 0)) * GetBytesPerPixel(format));
}

int GetMinimumTextureSizeForFormat(int format)
{
    switch (format)
    {
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        return 16;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return 8;
    case kTexFormatETC_RGB4:
    case kTexFormatDXT1:
    case kTexFormatDXT3:
    case kTexFormatDXT5:
        return 4;
    default:
        return 1;
    }
}

int GetTrailingPaddingBytes(int format)
{
    return IsCompressedTextureFormat(format) ? 0 : GetBytesPerPixel(format);
}

int NextPowerOfTwo(int value)
{
    // Copies the highest set bit of value - 1 into every lower bit, then adds 1: 5 gives 4, then
    // 7, then 8. Subtracting first keeps 8 at 8, and 0 wraps to all ones and back to 0. The result
    // fits an int for values up to 1 << 30.
    uint32_t v = static_cast<uint32_t>(value) - 1u;
    v |= v >> 16;
    v |= v >> 8;
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    return static_cast<int>(v + 1u);
}

bool IsPowerOfTwoSide(int value)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 48 & 47 is
    // 32. Zero would pass that test too, hence the first check.
    return value > 0 && (value & (value - 1)) == 0;
}

int CalculateMipMapCount3D(int width, int height, int depth)
{
    // Negative sides have no levels of their own.
    const int highest = std::max({HighestBit(static_cast<uint32_t>(std::max(width, 0))),
                                  HighestBit(static_cast<uint32_t>(std::max(height, 0))),
                                  HighestBit(static_cast<uint32_t>(std::max(depth, 0)))});
    // For 256 x 64 x 1 the highest bit is 8, which makes 9 levels, from 256 down to 1.
    return highest + 1;
}

int64_t CalculateImageSize64(int width, int height, int format)
{
    const int64_t w = std::max(width, 0);
    const int64_t h = std::max(height, 0);
    switch (format)
    {
    case kTexFormatDXT1:
        return CompressedBlocks(w, h) * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
        return CompressedBlocks(w, h) * 16;
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        // The smallest image is 16 x 8 texels at 2 bits each, or 32 bytes. Unlike DXT, the PVRTC
        // and ETC cases therefore report a nonzero size even for a zero side.
        return (std::max<int64_t>(w, 16) * std::max<int64_t>(h, 8) * 2 + 7) / 8;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return (std::max<int64_t>(w, 8) * std::max<int64_t>(h, 8) * 4 + 7) / 8;
    case kTexFormatETC_RGB4:
        // Whole 4 x 4 blocks of 8 bytes; for sides of 4 and its multiples, and below 4, this is
        // the 4 bits a texel over at least 4 x 4 texels, so power-of-two levels keep their size.
        return std::max<int64_t>(CompressedBlocks(w, h), 1) * 8;
    default:
        return w * GetBytesPerPixel(format) * h;
    }
}

int CalculateImageSize(int width, int height, int format)
{
    return SaturateToInt(CalculateImageSize64(width, height, format));
}

int64_t CalculateImageMipMapSize64(int width, int height, int format, int levelCount)
{
    // Shifting an int by 32 or more is undefined, so the loop stops there and the remaining 1 x 1
    // levels are added by one multiplication, however large levelCount is.
    const int kShiftedLevels = 32; // from level 32 on every side is 1
    int64_t total = 0;
    // A 4 x 4 image at 4 bytes a pixel with three levels adds 64 + 16 + 4 = 84 bytes.
    for (int level = 0; level < std::min(levelCount, kShiftedLevels); ++level)
        total += CalculateImageSize64(std::max(width >> level, 1), std::max(height >> level, 1), format);
    if (levelCount > kShiftedLevels)
        total += static_cast<int64_t>(levelCount - kShiftedLevels) * CalculateImageSize64(1, 1, format);
    return total;
}

int CalculateImageMipMapSize(int width, int height, int format, int levelCount)
{
    return SaturateToInt(CalculateImageMipMapSize64(width, height, format, levelCount));
}

int CalculateImageSizeWithMipChain(int width, int height, int format)
{
    return CalculateImageMipMapSize(width, height, format, CalculateMipMapCount3D(width, height, 1));
}
