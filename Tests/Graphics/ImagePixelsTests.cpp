/*
 * Checks how pixels are read, written, bilinearly sampled and alpha-decoded in raw texture levels,
 * where a level is a plain byte buffer passed with its length, size and format. Expected values
 * come from hand-worked tables or from the single-pixel reader, which is first checked against
 * literal bytes and then serves as the reference for the rectangle and bilinear readers. Small
 * generators supply byte patterns and DXT blocks whose contents reveal which pixel or block was
 * read. Refused calls are checked through a log capture as well as through the returned value or
 * the unchanged buffer. A capture is declared before the call it observes, and usually per case,
 * so that its message count belongs to that case alone.
 */
#include "Runtime/Graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/CompressedBlockEncoders.h"
#include "Tests/TestSupport/LogCapture.h"

// How gtest prints the colours of failed expectations (found by argument-dependent lookup in the
// global namespace, where the colour types live).
static std::ostream& operator<<(std::ostream& out, const ColorRGBA32& c)
{
    // The casts are needed for readable failures: a byte-sized channel streamed directly would
    // print as a character instead of a number.
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
static std::ostream& operator<<(std::ostream& out, const ColorRGBAf& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace
{
// These texts are compared with what the pixel functions log, so a change of wording there has to
// be repeated here. The read list names DXT and the write list does not, because compressed levels
// can be read but not written.
const std::string kUnsupportedRead = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or DXT";
const std::string kUnsupportedWrite = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";

// Maps 0..255 to 0..1, for example 51 to 0.2. Several tests compare the result with EXPECT_EQ, so
// the rectangle reader has to produce exactly the same floats as this division, not merely close
// ones.
ColorRGBAf ToFloat(const ColorRGBA32& c)
{
    return ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// A level of the format whose byte i is (i * 37 + 11) mod 256: every pixel and channel differs.
std::vector<uint8_t> PatternLevel(int width, int height, int format)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(CalculateImageSize(width, height, format)));
    // 37 is odd, so the sequence runs through all 256 byte values before it repeats: 11, 48, 85
    // and so on, with byte 7 wrapping from 270 to 14. Levels of up to 256 bytes therefore hold no
    // value twice, and a read at a wrong offset shows.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

// A DXT1 level whose blocks are flat, block i (row by row) of red five bits i + 1.
std::vector<uint8_t> NumberedDXT1Blocks(int width, int height)
{
    std::vector<uint8_t> blocks;
    // Partly covered blocks at the right and top count as whole ones: 10x9 gives 3 * 3 = 9 blocks.
    // The number has to stay at 31 or below, since i + 1 must fit the five red bits; 32 << 11
    // would be cut to 0 in sixteen bits.
    const int count = ((width + 3) / 4) * ((height + 3) / 4);
    for (int i = 0; i < count; ++i)
    {
        const uint16_t red = static_cast<uint16_t>((i + 1) << 11);
        // The first endpoint colour is stored low byte first, the second is black, and the four
        // zero index bytes select the first endpoint for all sixteen pixels. As the first endpoint
        // is larger than the second, the block is in the four-colour mode, which has no
        // transparent entry.
        const uint8_t block[8] = {static_cast<uint8_t>(red), static_cast<uint8_t>(red >> 8), 0, 0, 0, 0, 0, 0};
        blocks.insert(blocks.end(), block, block + 8);
    }
    return blocks;
}

// Repeat has to give a non-negative result for negative coordinates, which the C++ remainder alone
// does not: -5 % 4 is -1, and adding the size gives 3. A size of zero or less answers 0 in both
// modes, so no division by zero may happen.
TEST(ImagePixelsTest, CoordinatesWrapByRepeatingOrClamping)
{
    struct Case
    {
        int coordinate, size;
        bool clamp;
        int expected;
    };
    // INT_MIN with size 3 leaves a remainder of -2 and so wraps to 1; negating the coordinate on
    // the way would overflow. -4 in 4 guards the exact multiple, which must give 0 and not 4.
    const Case cases[] = {
        {-1, 4, false, 3}, {-1, 4, true, 0},  {5, 4, false, 1},         {5, 4, true, 3},
        {-4, 4, false, 0}, {-5, 4, false, 3}, {2, 4, false, 2},         {INT_MIN, 3, false, 1},
        {INT_MAX, 3, true, 2}, {7, 0, false, 0}, {7, 0, true, 0},       {3, -2, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, WrapCoordinate(c.coordinate, c.size, c.clamp))
            << c.coordinate << " in " << c.size << (c.clamp ? " clamped" : " repeated");
}

TEST(ImagePixelsTest, SetPixelWrapsRoundsAndWritesEachFormatsByteOrder)
{
    // (-1, 0) on a width-4 image: pixel 3 with repeat, pixel 0 with clamp.
    for (int wrap : {kImageWrapRepeat, kImageWrapClamp})
    {
        Image image(4, 1, kTexFormatRGBA32);
        SetImagePixel(image, -1, 0, wrap, ColorRGBAf(1, 0.5f, 0, 1));
        const int written = wrap == kImageWrapRepeat ? 3 : 0;
        const uint8_t* pixel = image.GetRowPtr(0) + written * 4;
        EXPECT_EQ(255, pixel[0]);
        EXPECT_EQ(128, pixel[1]) << "0.5 * 255 + 0.5 rounds up";
        EXPECT_EQ(0, pixel[2]);
        EXPECT_EQ(255, pixel[3]);
    }

    struct Case
    {
        // The length of the byte list doubles as the format's bytes per pixel when the written
        // pixel is located below.
        TextureFormat format;
        std::vector<uint8_t> bytes; // of ColorRGBAf(0.2, -1, 2, NaN)
    };
    const uint8_t r = 51; // 0.2 * 255 = 51
    // Channels are clamped before they are scaled, so -1 gives 0 and 2 gives 255, while NaN has to
    // end as 0. In ARGB32 alpha comes first, which moves the NaN's zero to the front.
    const Case cases[] = {
        {kTexFormatAlpha8, {0}},
        {kTexFormatRGB24, {r, 0, 255}},
        {kTexFormatRGBA32, {r, 0, 255, 0}},
        {kTexFormatARGB32, {0, r, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image image(2, 2, c.format);
        SetImagePixel(image, 1, 1, kImageWrapRepeat, ColorRGBAf(0.2f, -1.0f, 2.0f, std::nanf("")));
        // Pixel (1, 1) lies one pixel into row 1. Going through GetRowPtr keeps the check
        // independent of how many bytes the image uses per row.
        const uint8_t* pixel = image.GetRowPtr(1) + c.bytes.size();
        EXPECT_EQ(c.bytes, std::vector<uint8_t>(pixel, pixel + c.bytes.size()));
    }

    LogCapture log;
    // A refused write leaves the image as it was constructed, so the zero check relies on a new
    // image starting with a zero byte. White written as RGB565 would have set all its bits.
    Image other(2, 2, kTexFormatRGB565);
    SetImagePixel(other, 0, 0, kImageWrapRepeat, ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(0, other.GetRowPtr(0)[0]);
    EXPECT_EQ(1, log.CountOf(kUnsupportedWrite)) << log.Dump();
}

TEST(ImagePixelsTest, GetPixelReadsEachFormatAndAnswersWhiteForTheOthers)
{
    // The same eight bytes serve all formats of the table: pixel 1 starts at byte 1 for Alpha8,
    // byte 3 for RGB24 and byte 4 for the four-byte formats. Alpha8 needs just 2 of them and RGB24
    // just 6, so a buffer longer than its level must be accepted.
    const uint8_t bytes[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case
    {
        int format;
        ColorRGBA32 expected; // pixel 1 of a 2x1 level
    };
    // Channels a format does not store read as 255: the colour of Alpha8 and the alpha of RGB24.
    // For ARGB32 the bytes 50, 60, 70, 80 are alpha, red, green, blue, hence the 50 in last place.
    const Case cases[] = {
        {kTexFormatAlpha8, ColorRGBA32(255, 255, 255, 20)},
        {kTexFormatRGB24, ColorRGBA32(40, 50, 60, 255)},
        {kTexFormatRGBA32, ColorRGBA32(50, 60, 70, 80)},
        {kTexFormatARGB32, ColorRGBA32(60, 70, 80, 50)},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(c.expected, GetImagePixel(bytes, sizeof(bytes), 2, 1, c.format, kImageWrapRepeat, 1, 0))
            << "format " << c.format;
        // Wrapped: x = 3 repeats to 1, x = 9 clamps to 1.
        EXPECT_EQ(c.expected, GetImagePixel(bytes, sizeof(bytes), 2, 1, c.format, kImageWrapRepeat, 3, 0));
        EXPECT_EQ(c.expected, GetImagePixel(bytes, sizeof(bytes), 2, 1, c.format, kImageWrapClamp, 9, -4));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }
    // The format is passed as a plain integer, so numbers such as 0 and -1 can arrive as well as
    // named formats. All of them must take the same path: opaque white and a single error.
    const int others[] = {0, kTexFormatARGB4444, kTexFormatARGBFloat, kTexFormatRGB565, kTexFormatBGR24,
                          kTexFormatAlphaLum16, 13, 29, kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4,
                          kTexFormatETC_RGB4, -1};
    for (int format : others)
    {
        LogCapture log;
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), GetImagePixel(bytes, sizeof(bytes), 2, 1, format, 0, 0, 0))
            << "format " << format;
        EXPECT_EQ(1, log.CountOf(kUnsupportedRead)) << log.Dump();
    }
}

// The block of a pixel is counted with (width + 3) / 4 blocks per row: with max(width, 4) / 4, a
// 6- or 10-pixel row would count one block too few and read another block's pixels.
TEST(ImagePixelsTest, GetPixelOfDXTReadsTheBlockThatHoldsThePixelForWidthsThatAreNotMultiplesOfFour)
{
    // 6, 10 and 13 end in a partial block, 1 is narrower than a block and 4 fits exactly. The
    // heights 9, 6 and 5 leave partial block rows too.
    const int sizes[][2] = {{6, 8}, {10, 9}, {4, 4}, {1, 6}, {13, 5}};
    for (const auto& size : sizes)
    {
        const int width = size[0], height = size[1];
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const std::vector<uint8_t> blocks = NumberedDXT1Blocks(width, height);
        const int blocksAcross = (width + 3) / 4;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // This is the number NumberedDXT1Blocks gave the block. In the 10x9 level pixel
                // (9, 5) lies in block row 1 and column 2, so 1 * 3 + 2 + 1 = 6.
                const int red5 = (y / 4) * blocksAcross + x / 4 + 1;
                // Five bits widen to eight by repeating the top bits below the value: 6 becomes 48
                // + 1 = 49, and 31 would become 248 + 7 = 255.
                const ColorRGBA32 expected(static_cast<uint8_t>(red5 * 8 + red5 / 4), 0, 0, 255);
                ASSERT_EQ(expected, GetImagePixel(blocks.data(), blocks.size(), width, height, kTexFormatDXT1,
                                                  kImageWrapRepeat, x, y))
                    << x << ", " << y;
            }
        }
    }
}

TEST(ImagePixelsTest, GetPixelsRefusesRectanglesOutsideTheImageWithTheLastFailingSidesMessage)
{
    const std::vector<uint8_t> level = PatternLevel(4, 4, kTexFormatRGBA32);
    struct Case
    {
        int x, y, w, h;
        std::string message;
    };
    // The sides are checked in the order left, bottom, right, top, and one message is logged even
    // if several fail. With (-1, 2, 1, 3) the left side fails first, but the top side's 2 + 3 > 4
    // is what gets reported.
    const Case cases[] = {
        {0, 0, 0, 1, "Width and height must be positive"},
        {0, 0, 2, -1, "Width and height must be positive"},
        {-1, 0, 1, 1, "Texture rectangle is out of bounds (-1 < 0)"},
        // The later side's message replaces the earlier one's.
        {-1, -2, 1, 1, "Texture rectangle is out of bounds (-2 < 0)"},
        {3, 0, 2, 1, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {-1, 2, 1, 3, "Texture rectangle is out of bounds (2 + 3 > 4)"},
        // A far edge past the int range is out of bounds too, not a wrapped small number.
        {2, 0, INT_MAX, 1, "Texture rectangle is out of bounds (2 + 2147483647 > 4)"},
        {0, INT_MAX, 1, INT_MAX, "Texture rectangle is out of bounds (2147483647 + 2147483647 > 4)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // The 64 bytes of the RGBA32 level are also enough for a 4x4 DXT5 level, which needs 16.
        // The DXT path is therefore refused for its rectangle and not for a short buffer.
        for (int format : {kTexFormatRGBA32, kTexFormatDXT5})
        {
            LogCapture log;
            // Four colours are far fewer than the INT_MAX rectangles ask for, so the refusal has
            // to come before anything is written to the output.
            std::vector<ColorRGBAf> out(4);
            EXPECT_FALSE(GetImagePixels(level.data(), level.size(), 4, 4, format, c.x, c.y, c.w, c.h, out.data()));
            EXPECT_EQ(std::vector<std::string>{c.message}, log.GetMessages());
        }
    }
}

TEST(ImagePixelsTest, GetPixelsReadsRowsUpwardsInEachFormatsChannelOrder)
{
    // The 2x2 rectangle at (1, 1) is smaller than the 3x3 level, so the source rows are three
    // pixels apart and the output rows two. Mixing up the two strides would shift the second row.
    const int width = 3, height = 3;
    for (int format : {kTexFormatAlpha8, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const std::vector<uint8_t> level = PatternLevel(width, height, format);
        std::vector<ColorRGBAf> out(4);
        ASSERT_TRUE(GetImagePixels(level.data(), level.size(), width, height, format, 1, 1, 2, 2, out.data()));
        for (int i = 0; i < 4; ++i)
        {
            // The output is packed by the rectangle's width, lowest y first: index 2 is pixel (1,
            // 2) of the level.
            const int x = 1 + i % 2, y = 1 + i / 2;
            const ColorRGBAf expected =
                ToFloat(GetImagePixel(level.data(), level.size(), width, height, format, 0, x, y));
            EXPECT_EQ(expected, out[i]) << x << ", " << y;
        }
    }
    // Alpha8: white with the stored alpha.
    const uint8_t alpha[1] = {51};
    ColorRGBAf one;
    ASSERT_TRUE(GetImagePixels(alpha, 1, 1, 1, kTexFormatAlpha8, 0, 0, 1, 1, &one));
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 0.2f), one);
}

// A rectangle across block edges of a level whose sides are not multiples of four reads what the
// single-pixel reader reads.
TEST(ImagePixelsTest, GetPixelsOfDXTDecodesTheCoveringBlocks)
{
    // 10x7 pixels occupy 3 by 2 blocks, the same as the 12x8 picture that is compressed. The
    // blocks can thus be read as a level of the smaller size.
    const int width = 10, height = 7;
    std::vector<uint8_t> picture(static_cast<size_t>(12) * 8 * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 7919) >> 3);
    for (bool dxt5 : {false, true})
    {
        const int format = dxt5 ? kTexFormatDXT5 : kTexFormatDXT1;
        SCOPED_TRACE(testing::Message() << "format " << format);
        const std::vector<uint8_t> blocks = blockencoders::CompressDXT(picture, 12, 8, dxt5);
        // The rectangle covers x 3 to 8 and y 2 to 6, which touches all six blocks and takes only
        // some of the pixels from each. Its top row is also the last row of the level.
        std::vector<ColorRGBAf> out(6 * 5);
        ASSERT_TRUE(GetImagePixels(blocks.data(), blocks.size(), width, height, format, 3, 2, 6, 5, out.data()));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(ToFloat(GetImagePixel(blocks.data(), blocks.size(), width, height, format, 0, 3 + x, 2 + y)),
                          out[y * 6 + x])
                    << 3 + x << ", " << 2 + y;
    }
}

TEST(ImagePixelsTest, SetPixelsChecksFormatSizeCountAndBoundsInThatOrder)
{
    struct Case
    {
        const char* name;
        int format;
        int x, y, w, h, count;
        std::string message; // empty: written
    };
    // Cases that break two rules at once fix the order: the empty rectangle at (9, 9) is also out
    // of bounds, and so is the short array at (3, 3). 65536 * 65536 is 2^32, which becomes 0 in 32
    // bits and would let any count pass, so the product needs a wider type. The far edge case
    // gives exactly w * h colours to get past the count check and reach the bounds check.
    const Case cases[] = {
        {"DXT", kTexFormatDXT1, 0, 0, 1, 1, 1, kUnsupportedWrite},
        {"ETC", kTexFormatETC_RGB4, 0, 0, 1, 1, 1, kUnsupportedWrite},
        {"empty rectangle", kTexFormatRGBA32, 9, 9, 0, 2, 0, "Width and height must be positive"},
        // One colour short: the array is refused before the rectangle is looked at.
        {"short array", kTexFormatRGBA32, 3, 3, 2, 2, 3, "Array size must be at least width*height"},
        {"count overflows", kTexFormatRGBA32, 0, 0, 65536, 65536, INT_MAX, "Array size must be at least width*height"},
        {"outside", kTexFormatRGBA32, 3, 3, 2, 2, 4, "Texture rectangle is out of bounds"},
        {"negative x", kTexFormatRGBA32, -1, 0, 1, 1, 1, "Texture rectangle is out of bounds"},
        {"far edge overflows", kTexFormatRGBA32, 2, 0, INT_MAX, 1, INT_MAX, "Texture rectangle is out of bounds"},
        {"RGB565", kTexFormatRGB565, 0, 0, 1, 1, 1, kUnsupportedWrite},
        {"format 0", 0, 0, 0, 1, 1, 1, kUnsupportedWrite},
        {"format 13", 13, 0, 0, 1, 1, 1, kUnsupportedWrite},
        {"fits", kTexFormatRGBA32, 2, 2, 2, 2, 4, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<uint8_t> level(4 * 4 * 4, 0);
        // There are only four colours, although some cases claim up to INT_MAX. Those cases have
        // to be refused before the array is read.
        const std::vector<ColorRGBAf> colors(4, ColorRGBAf(1, 1, 1, 1));
        const bool written = SetImagePixels(level.data(), level.size(), 4, 4, c.format, c.x, c.y, c.w, c.h, c.count,
                                            colors.data());
        EXPECT_EQ(c.message.empty(), written);
        if (!c.message.empty())
        {
            EXPECT_EQ(std::vector<std::string>{c.message}, log.GetMessages());
            // White pixels written over the zeroed level would show here, so a refusal must come
            // before the first write and not halfway through the rectangle.
            EXPECT_EQ(std::vector<uint8_t>(level.size(), 0), level);
        }
    }
}

TEST(ImagePixelsTest, SetPixelsWritesRowsUpwardsInEachFormatsByteOrder)
{
    // Red, green, blue and white with four different alphas make swapped channels as well as
    // swapped pixels visible. The alphas are whole byte steps: 51, 102, 153 and 204.
    const ColorRGBAf colors[4] = {ColorRGBAf(1, 0, 0, 0.2f), ColorRGBAf(0, 1, 0, 0.4f), ColorRGBAf(0, 0, 1, 0.6f),
                                  ColorRGBAf(1, 1, 1, 0.8f)};
    for (int format : {kTexFormatAlpha8, kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        std::vector<uint8_t> level(static_cast<size_t>(CalculateImageSize(3, 3, format)), 0);
        ASSERT_TRUE(SetImagePixels(level.data(), level.size(), 3, 3, format, 1, 1, 2, 2, 4, colors));
        for (int i = 0; i < 4; ++i)
        {
            // What the format cannot store is lost in the write and reads back as 1, so the
            // expectation is adjusted for Alpha8's colour and RGB24's alpha.
            ColorRGBAf expected = colors[i];
            if (format == kTexFormatAlpha8)
                expected.r = expected.g = expected.b = 1;
            if (format == kTexFormatRGB24)
                expected.a = 1;
            const ColorRGBA32 read = GetImagePixel(level.data(), level.size(), 3, 3, format, 0, 1 + i % 2, 1 + i / 2);
            const ColorRGBAf got = ToFloat(read);
            // The tolerance is smaller than one byte step (1 / 255 is about 0.0039), so a channel
            // that is off by one still fails.
            EXPECT_NEAR(expected.r, got.r, 0.003f);
            EXPECT_NEAR(expected.g, got.g, 0.003f);
            EXPECT_NEAR(expected.b, got.b, 0.003f);
            EXPECT_NEAR(expected.a, got.a, 0.003f);
        }
        // Row 0 and column 0 stay as they were.
        const int bytesPerPixel = GetBytesPerPixel(format);
        // Level rows are packed without padding: an RGB24 row of three pixels is 9 bytes, and row
        // 2 starts at byte 18. A write with a wrong row length would spill into the pixels checked
        // here.
        for (int i = 0; i < 3 * bytesPerPixel; ++i)
            EXPECT_EQ(0, level[i]) << "row 0 byte " << i;
        for (int y = 1; y < 3; ++y)
            for (int i = 0; i < bytesPerPixel; ++i)
                EXPECT_EQ(0, level[y * 3 * bytesPerPixel + i]) << "row " << y << " column 0";
    }
}

TEST(ImagePixelsTest, BilinearSamplingWeighsTheFourNeighboursAndWraps)
{
    // A 2x2 RGBA32 level: red (0,0), green (1,0), blue (0,1), white (1,1).
    const uint8_t level[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case
    {
        int wrap;
        float u, v;
        ColorRGBAf expected;
    };
    // Positions are scaled by the size without a half-pixel shift, so u = 0 is exactly column 0
    // and u = 0.25 gives 0.5, halfway between columns 0 and 1. With v = 0.25 as well, all four
    // pixels weigh a quarter, and each colour channel is set in two of them, which gives 0.5.
    const Case cases[] = {
        {kImageWrapRepeat, 0.0f, 0.0f, ColorRGBAf(1, 0, 0, 1)},
        // u = 1: the samples start at column 2, which repeats to column 0 ...
        {kImageWrapRepeat, 1.0f, 0.0f, ColorRGBAf(1, 0, 0, 1)},
        // ... and clamps to column 1.
        {kImageWrapClamp, 1.0f, 0.0f, ColorRGBAf(0, 1, 0, 1)},
        {kImageWrapRepeat, 0.25f, 0.25f, ColorRGBAf(0.5f, 0.5f, 0.5f, 1)},
        {kImageWrapClamp, 0.25f, 0.0f, ColorRGBAf(0.5f, 0.5f, 0, 1)},
        // Left of the image: -0.25 * 2 = -0.5 sits between column -1 (1 repeated) and 0.
        {kImageWrapRepeat, -0.25f, 0.0f, ColorRGBAf(0.5f, 0.5f, 0, 1)},
        {kImageWrapClamp, -0.25f, 0.0f, ColorRGBAf(1, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        const ColorRGBAf got = GetImagePixelBilinear(level, sizeof(level), 2, 2, kTexFormatRGBA32, c.wrap, c.u, c.v);
        EXPECT_NEAR(c.expected.r, got.r, 1e-6f) << c.u << ", " << c.v << " wrap " << c.wrap;
        EXPECT_NEAR(c.expected.g, got.g, 1e-6f) << c.u << ", " << c.v << " wrap " << c.wrap;
        EXPECT_NEAR(c.expected.b, got.b, 1e-6f) << c.u << ", " << c.v << " wrap " << c.wrap;
        EXPECT_NEAR(c.expected.a, got.a, 1e-6f) << c.u << ", " << c.v << " wrap " << c.wrap;
    }

    // Positions no texture has still give one of the level's colours, never a read outside it.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
    // Converting NaN, an infinity or a float beyond the int range to int is undefined in C++, so
    // such positions must be dealt with before the conversion. 3e38 is finite but overflows once
    // it is multiplied by the width of 2.
    for (float u : odd)
    {
        for (int wrap : {kImageWrapRepeat, kImageWrapClamp})
        {
            const ColorRGBAf got = GetImagePixelBilinear(level, sizeof(level), 2, 2, kTexFormatRGBA32, wrap, u, 0.5f);
            // Which colour comes back is left open. A NaN result would still fail, because
            // comparisons with NaN are false.
            EXPECT_TRUE(got.r >= 0 && got.r <= 1 && got.a == 1.0f) << u;
        }
    }

    // Alpha8 samples are white with their alpha.
    const uint8_t alpha[4] = {0, 255, 0, 255};
    // 0.5 * 2 = 1 lands exactly on pixel (1, 1), whose alpha is 255. The neighbours beyond the
    // edge clamp back to it, so the result is exact.
    const ColorRGBAf a = GetImagePixelBilinear(alpha, sizeof(alpha), 2, 2, kTexFormatAlpha8, kImageWrapClamp, 0.5f, 0.5f);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), a);

    LogCapture log;
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1),
              GetImagePixelBilinear(level, sizeof(level), 2, 2, kTexFormatPVRTC_RGB4, kImageWrapRepeat, 0.5f, 0.5f));
    // One sample blends up to four pixels, yet the unsupported format must be reported once per
    // call and not once per pixel.
    EXPECT_EQ(1, log.CountOf(kUnsupportedRead)) << log.Dump();
}

// DXT samples inside the level come from one rectangle read, those at its edges one by one with
// the wrap mode; both agree with the single-pixel reader.
TEST(ImagePixelsTest, BilinearSamplingOfDXTAgreesWithItsPixels)
{
    std::vector<uint8_t> picture(static_cast<size_t>(8) * 8 * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const std::vector<uint8_t> blocks = blockencoders::CompressDXT(picture, 8, 8, true);
    // At 8x8 these become (2.4, 3.6), (7.92, 0.8), (-0.4, 4) and (4, 8). The first lies inside but
    // straddles the block edge between rows 3 and 4; the others need a column or row outside the
    // level and so depend on the wrap mode.
    const float positions[][2] = {{0.3f, 0.45f}, {0.99f, 0.1f}, {-0.05f, 0.5f}, {0.5f, 1.0f}};
    for (const auto& p : positions)
    {
        for (int wrap : {kImageWrapRepeat, kImageWrapClamp})
        {
            const float fx = 8 * p[0], fy = 8 * p[1];
            // Floor and not a cast: -0.4 has to give column -1 with a weight of 0.6 for column 0.
            // Truncation would give column 0 and a negative weight.
            const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
            const float tx = fx - ix, ty = fy - iy;
            ColorRGBAf s[4];
            for (int i = 0; i < 4; ++i)
                s[i] = ToFloat(GetImagePixel(blocks.data(), blocks.size(), 8, 8, kTexFormatDXT5, wrap, ix + i % 2,
                                             iy + i / 2));
            // The samples are ordered by x, then y, so the inner blends run along the two rows and
            // the outer one between them.
            const ColorRGBAf expected = LerpColor(LerpColor(s[0], s[1], tx), LerpColor(s[2], s[3], tx), ty);
            const ColorRGBAf got =
                GetImagePixelBilinear(blocks.data(), blocks.size(), 8, 8, kTexFormatDXT5, wrap, p[0], p[1]);
            EXPECT_NEAR(expected.r, got.r, 1e-5f) << p[0] << ", " << p[1];
            EXPECT_NEAR(expected.g, got.g, 1e-5f);
            EXPECT_NEAR(expected.b, got.b, 1e-5f);
            EXPECT_NEAR(expected.a, got.a, 1e-5f);
        }
    }
}

// Level memory comes from files, downloads and scripts. Short levels, sizes without pixels and
// formats that are not read answer the failure value with an error, without touching memory
// outside the buffer (which is exactly as long as given, for the address sanitizer).
TEST(ImagePixelsTest, LevelsShorterThanTheirSizeOrWithoutPixelsAreNeverReadOrWritten)
{
    struct Case
    {
        const char* name;
        int format;
        int width, height;
        int bytes;
    };
    // The short levels lack a single byte: 8x8 DXT1 needs 4 * 8 = 32 and 5x5 DXT5 needs 4 * 16 =
    // 64. With both sides negative, -3 * -3 * 3 = 27 looks like a valid size that fits into 64
    // bytes, so each side has to be checked by itself. The unread formats get ample memory,
    // leaving the format as the reason to refuse.
    const Case cases[] = {
        {"short DXT1", kTexFormatDXT1, 8, 8, 31},
        {"short DXT5", kTexFormatDXT5, 5, 5, 63},
        {"short RGBA32", kTexFormatRGBA32, 3, 3, 35},
        {"short Alpha8", kTexFormatAlpha8, 3, 3, 8},
        {"zero width", kTexFormatRGBA32, 0, 3, 16},
        {"negative height", kTexFormatDXT3, 4, -4, 64},
        {"negative both", kTexFormatRGB24, -3, -3, 64},
        {"format 0", 0, 2, 2, 64},
        {"Alpha16", kTexFormatAlphaLum16, 2, 2, 64},
        {"format 13", 13, 2, 2, 64},
        {"format 29", 29, 2, 2, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> level(static_cast<size_t>(c.bytes), 0x3C);
        const std::vector<uint8_t> before = level;
        {
            LogCapture log;
            // The length is held against the whole level and not against the requested pixel: in
            // the 3x3 RGBA32 case pixel (1, 1) ends at byte 19 of 35, and the read is still
            // refused.
            EXPECT_EQ(ColorRGBA32(255, 255, 255, 255),
                      GetImagePixel(level.data(), level.size(), c.width, c.height, c.format, 0, 1, 1));
            // Only the number of entries is checked, since the cases fail for different reasons.
            // It also keeps a refusal from being logged again at a deeper level.
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        }
        {
            LogCapture log;
            std::vector<ColorRGBAf> out(1);
            EXPECT_FALSE(GetImagePixels(level.data(), level.size(), c.width, c.height, c.format, 0, 0, 1, 1, out.data()));
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        }
        {
            LogCapture log;
            EXPECT_EQ(ColorRGBAf(1, 1, 1, 1),
                      GetImagePixelBilinear(level.data(), level.size(), c.width, c.height, c.format, 0, 0.5f, 0.5f));
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        }
        {
            LogCapture log;
            const ColorRGBAf white(1, 1, 1, 1);
            EXPECT_FALSE(SetImagePixels(level.data(), level.size(), c.width, c.height, c.format, 0, 0, 1, 1, 1, &white));
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        }
        // The 0x3C fill differs from the white that SetImagePixels was given, so even a partial
        // write would be noticed.
        EXPECT_EQ(before, level);
    }
}

TEST(ImagePixelsTest, AlphaScaledPixelsAreMultipliedOutAndMadeOpaque)
{
    struct Case
    {
        uint8_t color, alpha;
        uint8_t expected;
    };
    // c * a * 4 / 255, rounded down, at most 255.
    const Case cases[] = {{200, 64, 200}, {200, 255, 255}, {10, 0, 0}, {63, 255, 252}, {1, 63, 0}, {255, 128, 255}};
    const prcore::PixelFormat rgba = GetPixelFormatForTextureFormat(kTexFormatRGBA32);
    const prcore::PixelFormat argb = GetPixelFormatForTextureFormat(kTexFormatARGB32);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.color) << " at alpha " << int(c.alpha));
        // Two pixels in a row of three (the third is row padding and stays).
        uint8_t pixels[12] = {c.color, 1, 2, c.alpha, c.color, 1, 2, c.alpha, 9, 9, 9, 9};
        // 12 is the distance between rows in bytes, of which the two pixels use 8. Both decoding
        // functions are held to the same formula, this one with alpha last and the other with
        // alpha first.
        DecodeRGBMImage(2, 1, pixels, 12, rgba);
        EXPECT_EQ(c.expected, pixels[0]);
        EXPECT_EQ(255, pixels[3]);
        EXPECT_EQ(c.expected, pixels[4]);
        EXPECT_EQ(9, pixels[8]);

        // The zero between two equal colours shows that channels are scaled separately and that
        // alpha is taken from byte 0.
        uint8_t alphaFirst[4] = {c.alpha, c.color, 0, c.color};
        DecodeAlphaScaledImage(1, 1, alphaFirst, 4, argb);
        EXPECT_EQ(255, alphaFirst[0]);
        EXPECT_EQ(c.expected, alphaFirst[1]);
        EXPECT_EQ(0, alphaFirst[2]);
        EXPECT_EQ(c.expected, alphaFirst[3]);
    }

    LogCapture log;
    uint8_t pixels[4] = {200, 200, 200, 64};
    // RGB24 has no alpha, ARGB4444 has no whole-byte channels and DXT5 is compressed, so each is
    // refused with one log entry. In the last call two RGBA32 pixels need 8 bytes while the row
    // distance is 4.
    DecodeAlphaScaledImage(1, 1, pixels, 4, GetPixelFormatForTextureFormat(kTexFormatRGB24));
    DecodeAlphaScaledImage(1, 1, pixels, 4, GetPixelFormatForTextureFormat(kTexFormatARGB4444));
    DecodeAlphaScaledImage(1, 1, pixels, 4, GetPixelFormatForTextureFormat(kTexFormatDXT5));
    DecodeAlphaScaledImage(2, 1, pixels, 4, rgba); // rows overlap
    EXPECT_EQ(200, pixels[0]);
    // Alpha is the telling value: a decode would set it to 255, whereas 200 at alpha 64 stays 200
    // even when decoded.
    EXPECT_EQ(64, pixels[3]);
    EXPECT_EQ(4u, log.GetEntries().size()) << log.Dump();
}
} // namespace
