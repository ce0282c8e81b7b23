// Texture format predicates and the byte sizes of levels and mip chains, including codes and
// sizes that only a damaged file would hold.

#include <gtest/gtest.h>

#include <climits>

#include "Runtime/Graphics/TextureFormat.h"

namespace
{
TEST(TextureFormatTest, PredicatesAndBytesPerPixelOfEveryCode)
{
    const struct
    {
        int format;
        bool valid;
        bool compressed;
        bool alpha;
        int bytesPerPixel;
        int minimumSize;
        int padding;
    } cases[] = {
        {0, false, false, false, 0, 1, 0},
        {kTexFormatAlpha8, true, false, true, 1, 1, 1},
        {kTexFormatARGB4444, true, false, true, 2, 1, 2},
        {kTexFormatRGB24, true, false, false, 3, 1, 3},
        {kTexFormatRGBA32, true, false, true, 4, 1, 4},
        {kTexFormatARGB32, true, false, true, 4, 1, 4},
        {kTexFormatARGBFloat, true, false, true, 16, 1, 16},
        {kTexFormatRGB565, true, false, false, 2, 1, 2},
        {kTexFormatBGR24, true, false, false, 3, 1, 3},
        {kTexFormatAlphaLum16, true, false, true, 2, 1, 2},
        {kTexFormatDXT1, true, true, false, 0, 4, 0},
        {kTexFormatDXT3, true, true, true, 0, 4, 0},
        {kTexFormatDXT5, true, true, true, 0, 4, 0},
        {13, false, false, false, 0, 1, 0},
        {29, false, false, false, 0, 1, 0},
        {kTexFormatPVRTC_RGB2, true, true, false, 0, 16, 0},
        {kTexFormatPVRTC_RGBA2, true, true, true, 0, 16, 0},
        {kTexFormatPVRTC_RGB4, true, true, false, 0, 8, 0},
        {kTexFormatPVRTC_RGBA4, true, true, true, 0, 8, 0},
        {kTexFormatETC_RGB4, true, true, false, 0, 4, 0},
        // Codes from damaged files: no table is read for them.
        {35, false, false, false, 0, 1, 0},
        {-1, false, false, false, 0, 1, 0},
        {INT_MIN, false, false, false, 0, 1, 0},
        {INT_MAX, false, false, false, 0, 1, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.valid, IsValidTextureFormat(c.format)) << c.format;
        EXPECT_EQ(c.compressed, IsCompressedTextureFormat(c.format)) << c.format;
        EXPECT_EQ(c.alpha, HasAlphaTextureFormat(c.format)) << c.format;
        EXPECT_EQ(c.bytesPerPixel, GetBytesPerPixel(c.format)) << c.format;
        EXPECT_EQ(c.minimumSize, GetMinimumTextureSizeForFormat(c.format)) << c.format;
        EXPECT_EQ(c.padding, GetTrailingPaddingBytes(c.format)) << c.format;
    }
    EXPECT_EQ(30, GetRowBytesFromWidthAndFormat(10, kTexFormatBGR24));
    EXPECT_EQ(0, GetRowBytesFromWidthAndFormat(10, 99));
}

TEST(TextureFormatTest, LevelSizes)
{
    const struct
    {
        int width;
        int height;
        int format;
        int bytes;
    } cases[] = {
        {5, 5, kTexFormatDXT1, 32},   {1, 1, kTexFormatDXT5, 16},       {4, 4, kTexFormatPVRTC_RGBA2, 32},
        {2, 2, kTexFormatETC_RGB4, 8}, {1, 1, kTexFormatPVRTC_RGB4, 32}, {8, 4, kTexFormatDXT3, 32},
        {3, 2, kTexFormatRGB24, 18},  {3, 2, kTexFormatBGR24, 18},      {2, 2, kTexFormatARGBFloat, 64},
        {0, 7, kTexFormatRGBA32, 0},  {4, 4, 99, 0},                    {-4, 4, kTexFormatRGBA32, 0},
        // ETC counts whole blocks, as its decoder reads them: 5 x 5 is four blocks, 6 x 3 two.
        {5, 5, kTexFormatETC_RGB4, 32}, {6, 3, kTexFormatETC_RGB4, 16}, {16, 8, kTexFormatETC_RGB4, 64},
        // Sizes beyond 32 bits read as the largest int, never as a small or negative number.
        {65536, 65536, kTexFormatARGBFloat, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format))
            << c.width << "x" << c.height << " format " << c.format;
    // The 64-bit form gives the true count where the 32-bit one stops.
    EXPECT_EQ(int64_t(16384) * 8192 * 16, CalculateImageSize64(16384, 8192, kTexFormatARGBFloat));
    EXPECT_EQ(INT_MAX, CalculateImageSize(16384, 8192, kTexFormatARGBFloat));
    EXPECT_EQ(int64_t(16384) * 8192 * 16 + int64_t(8192) * 4096 * 16,
              CalculateImageMipMapSize64(16384, 8192, kTexFormatARGBFloat, 2));
}

TEST(TextureFormatTest, MipCountsAndChains)
{
    EXPECT_EQ(0, CalculateMipMapCount3D(0, 0, 0));
    EXPECT_EQ(1, CalculateMipMapCount3D(1, 1, 1));
    EXPECT_EQ(9, CalculateMipMapCount3D(300, 20, 1));
    EXPECT_EQ(9, CalculateMipMapCount3D(256, 64, 1));
    EXPECT_EQ(6, CalculateMipMapCount3D(4, 4, 32));

    EXPECT_EQ(84, CalculateImageSizeWithMipChain(4, 4, kTexFormatRGBA32));
    // Level offsets: the 256 x 64 RGB24 chain, level 3 starts after 256x64 + 128x32 + 64x16 pixels.
    EXPECT_EQ((256 * 64 + 128 * 32 + 64 * 16) * 3, CalculateImageMipMapSize(256, 64, kTexFormatRGB24, 3));
    // The smaller side stays at 1.
    EXPECT_EQ(300 * 20 + 150 * 10 + 75 * 5 + 37 * 2 + 18 + 9 + 4 + 2 + 1,
              CalculateImageSizeWithMipChain(300, 20, kTexFormatAlpha8));
    // Compressed levels never fall below one block.
    EXPECT_EQ(32 + 8 + 8 + 8, CalculateImageSizeWithMipChain(8, 8, kTexFormatDXT1));
    EXPECT_EQ(0, CalculateImageMipMapSize(8, 8, kTexFormatDXT1, 0));
    EXPECT_EQ(0, CalculateImageMipMapSize(8, 8, kTexFormatDXT1, -3));
    // Levels past the 32nd are all 1 x 1.
    EXPECT_EQ(CalculateImageMipMapSize(1, 1, kTexFormatRGBA32, 32) + 4 * 8,
              CalculateImageMipMapSize(1, 1, kTexFormatRGBA32, 40));
}

TEST(TextureFormatTest, NextPowerOfTwo)
{
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {1 << 30, 1 << 30}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], NextPowerOfTwo(c[0])) << c[0];
}
} // namespace
