#include "Runtime/Graphics/ImageConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The two bytes that open the zlib stream of the first IDAT chunk; empty when there is none.
std::vector<uint8_t> FirstIDATZlibHeader(const std::vector<uint8_t>& png)
{
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const uint32_t length = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) |
                                (uint32_t(png[at + 2]) << 8) | uint32_t(png[at + 3]);
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT" && length >= 2)
            return {png[at + 8], png[at + 9]};
        at += 12 + static_cast<size_t>(length);
    }
    return {};
}

// A picture stored bottom row first, as the device reads it back: the bottom half blue, the top
// half red. A file written in memory order would come out upside down.
TEST(ImageConversionTest, RGBImageRoundTripsThroughLibpngTopDown)
{
    const int width = 5;
    const int height = 4;
    Image image(width, height, kTexFormatRGB24);
    for (int y = 0; y < height; ++y)
    {
        uint8_t* pixel = image.GetRowPtr(y);
        for (int x = 0; x < width; ++x, pixel += 3)
        {
            const bool bottomHalf = y < height / 2;
            pixel[0] = bottomHalf ? 0 : 255;
            pixel[2] = bottomHalf ? 255 : 0;
        }
    }

    std::vector<uint8_t> png;
    ASSERT_TRUE(ConvertImageToPNGBuffer(image, png));
    DecodedPNG decoded;
    std::string error;
    ASSERT_TRUE(DecodePNG(png, decoded, error)) << error;
    EXPECT_EQ(width, decoded.width);
    EXPECT_EQ(height, decoded.height);
    EXPECT_EQ(3, decoded.channels);
    EXPECT_EQ(8, decoded.bitsPerChannel);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* pixel = decoded.PixelFromTop(x, y);
            const bool topHalf = y < height / 2;
            EXPECT_EQ(topHalf ? 255 : 0, pixel[0]) << x << ", " << y << " from the top";
            EXPECT_EQ(0, pixel[1]);
            EXPECT_EQ(topHalf ? 0 : 255, pixel[2]) << x << ", " << y << " from the top";
        }
    }
    // zlib records the level class in its stream header: 0 for the fastest levels, 2 for the
    // default one.
    const std::vector<uint8_t> zlibHeader = FirstIDATZlibHeader(png);
    ASSERT_EQ(2u, zlibHeader.size());
    EXPECT_EQ(8, zlibHeader[0] & 0x0F) << "deflate";
    EXPECT_EQ(0, zlibHeader[1] >> 6) << "compression level class";
}

TEST(ImageConversionTest, EveryWritableFormatKeepsEachPixelsChannels)
{
    struct Case
    {
        TextureFormat format;
        int channels;
        // Where red, green, blue and alpha sit in a stored pixel; -1 for none.
        int offsets[4];
    };
    const Case cases[] = {
        {kTexFormatRGB24, 3, {0, 1, 2, -1}},
        {kTexFormatRGBA32, 4, {0, 1, 2, 3}},
        {kTexFormatARGB32, 4, {1, 2, 3, 0}},
    };
    const int width = 7;
    const int height = 3;
    auto expected = [](int x, int y, int channel) { return static_cast<uint8_t>(x * 30 + y * 7 + channel * 50 + 1); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image image(width, height, c.format);
        const int bytesPerPixel = GetBytesPerPixelOfImageFormat(c.format);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                for (int channel = 0; channel < c.channels; ++channel)
                    image.GetRowPtr(y)[x * bytesPerPixel + c.offsets[channel]] = expected(x, y, channel);
            }
        }

        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodeImageAsPNG(image, png));
        DecodedPNG decoded;
        std::string error;
        ASSERT_TRUE(DecodePNG(png, decoded, error)) << error;
        ASSERT_EQ(c.channels, decoded.channels);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* pixel = decoded.PixelFromTop(x, height - 1 - y);
                for (int channel = 0; channel < c.channels; ++channel)
                    EXPECT_EQ(expected(x, y, channel), pixel[channel]) << x << ", " << y << " channel " << channel;
            }
        }
    }
}

// Formats whose pixels are not 8-bit RGB or RGBA go through the blitter into RGB24 (RGB565) or
// RGBA32 (the rest) first; writing them with another format's layout would read past the end of
// their rows (the buffers here are exactly the image's size, so an over-read shows under the
// address sanitizer).
TEST(ImageConversionTest, OtherFormatsAreConvertedByTheBlitterBeforeEncoding)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> pixel; // stored bytes of every pixel
        int channels;
        std::vector<int> expected; // decoded channels
    };
    const float floats[4] = {0.5f, 1.0f, 0.25f, 2.0f}; // a, r, g, b
    std::vector<uint8_t> floatBytes(16);
    std::memcpy(floatBytes.data(), floats, 16);
    const Case cases[] = {
        // Alpha8: black with the stored alpha.
        {kTexFormatAlpha8, {0x80}, 4, {0, 0, 0, 0x80}},
        // RGB565 red 31, green 0, blue 16: channels keep their top bits.
        {kTexFormatRGB565, {0x10, 0xF8}, 3, {0xF8, 0, 0x80}},
        // ARGB4444 0xF0A5: the blitter's generic conversion keeps each channel's top bits, alpha
        // too (only its ARGB8888 layout, which RGBA32 is not, widens alpha 15 to 255).
        {kTexFormatARGB4444, {0xA5, 0xF0}, 4, {0x00, 0xA0, 0x50, 0xF0}},
        // BGR24 has RGB24's layout in memory; it is written with an opaque alpha.
        {kTexFormatBGR24, {1, 2, 3}, 4, {1, 2, 3, 255}},
        // Float channels are clamped to 0..1.
        {kTexFormatARGBFloat, floatBytes, 4, {255, 64, 255, 128}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        LogCapture log;
        const int width = 3;
        const int height = 2;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
        const ImageReference image(width, height, width * static_cast<int>(c.pixel.size()), c.format, pixels.data());
        ASSERT_FALSE(image.IsEmpty());

        std::vector<uint8_t> png;
        ASSERT_TRUE(ConvertImageToPNGBuffer(image, png));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        DecodedPNG decoded;
        std::string error;
        ASSERT_TRUE(DecodePNG(png, decoded, error)) << error;
        ASSERT_EQ(c.channels, decoded.channels);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                for (int channel = 0; channel < c.channels; ++channel)
                    EXPECT_NEAR(c.expected[channel], decoded.PixelFromTop(x, y)[channel], 1) << "channel " << channel;
            }
        }
    }

    // Rows that overlap cannot be converted row by row: refused, not read past.
    LogCapture log;
    std::vector<uint8_t> pixels(2 * 3 + 3, 0);
    const ImageReference overlapping(3, 2, 3, kTexFormatRGB565, pixels.data());
    std::vector<uint8_t> png(10, 1);
    EXPECT_FALSE(ConvertImageToPNGBuffer(overlapping, png));
    EXPECT_TRUE(png.empty());
    EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();

    // Formats without pixels make empty images, which have nothing to write.
    uint8_t blocks[8] = {};
    EXPECT_FALSE(ConvertImageToPNGBuffer(ImageReference(4, 4, 8, kTexFormatDXT1, blocks), png));
    EXPECT_FALSE(ConvertImageToPNGBuffer(Image(), png));
    EXPECT_TRUE(png.empty());
}

TEST(ImageConversionTest, FileHoldsTheEncodedBytesOrTheWriteFails)
{
    const std::string folder = testfolder::MakeTemporaryFolder("image-conversion");
    ASSERT_FALSE(folder.empty());
    Image image(4, 4, kTexFormatRGBA32);
    image.GetRowPtr(1)[3] = 200;
    std::vector<uint8_t> png;
    ASSERT_TRUE(ConvertImageToPNGBuffer(image, png));

    const std::string path = folder + "/picture.png";
    EXPECT_TRUE(SaveImageAsPNG(image, path));
    EXPECT_EQ(png, ReadBytes(path));
    EXPECT_TRUE(ConvertImageToPNGFile(image, path));
    EXPECT_EQ(png, ReadBytes(path));

    EXPECT_FALSE(ConvertImageToPNGFile(image, folder + "/missing/picture.png"));
    EXPECT_FALSE(ConvertImageToPNGFile(Image(), folder + "/empty.png"));
    EXPECT_TRUE(ReadBytes(folder + "/empty.png").empty());
    testfolder::RemoveFolder(folder);
}
} // namespace
