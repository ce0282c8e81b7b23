// Loading encoded images into textures: PNG and JPEG layouts made at test time, the fallback
// picture for what does not decode, compression to DXT with the format each decoder picks,
// decoding in place, the PNG round trip, and the DXT encoder's edge blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/TestImageFiles.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Graphics/TextureObjectTest.h"

namespace
{
// Fixture for the tests that load into a Texture2D. It starts each test with DXT reported as
// supported and reads texels back in the top-down order in which the test pictures are written.
class ImageLoadingTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        // The caps are global, and some tests leave DXT support switched off after their last
        // case. Setting it here, after the base's SetUp, gives each test the same start whatever
        // ran before.
        gGraphicsCaps.hasS3TCCompression = true;
    }

    // The default 2 x 2 size matches none of the pictures loaded into such a texture, so a load
    // has to resize it. The check is an EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    Texture2D& MakeTexture(int width = 2, int height = 2, int format = kTexFormatARGB32, int flags = 0)
    {
        Texture2D& texture = NewTexture2D();
        EXPECT_TRUE(texture.InitTexture(width, height, format, flags, 1));
        return texture;
    }

    // The texel as bytes r, g, b, a; y counts from the top of the picture.
    static void TexelFromTop(const Texture2D& texture, int x, int y, int rgba[4])
    {
        // GetPixel counts rows from the bottom, the test pictures from the top: in a texture 4
        // high, y = 0 reads row 3.
        const ColorRGBAf c = texture.GetPixel(0, x, texture.GetDataHeight() - 1 - y);
        const float channels[4] = {c.r, c.g, c.b, c.a};
        // Rounding matters: a channel stored as 200 may come back from its float as slightly less
        // than 200, and a plain cast would then give 199.
        for (int i = 0; i < 4; ++i)
            rgba[i] = static_cast<int>(std::lround(channels[i] * 255.0f));
    }

private:
};

// 6 x 4 RGB: red top-left quadrant, green top-right, blue bottom-left, white bottom-right.
std::vector<uint8_t> QuadrantPixels(int channels)
{
    const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            // The lower half adds 2 and the right half adds 1: (4, 1) picks entry 1, green, and
            // (1, 3) picks entry 2, blue. A flipped or mirrored picture therefore shows wrong
            // colours.
            const uint8_t* c = colors[(y >= 2 ? 2 : 0) + (x >= 3 ? 1 : 0)];
            pixels.insert(pixels.end(), c, c + 3);
            // The alpha runs 0, 40, 80 up to 200 from left to right, so it fits a byte and differs
            // in each column.
            if (channels == 4)
                pixels.push_back(static_cast<uint8_t>(40 * x));
        }
    }
    return pixels;
}

// Checks size, format, the lack of mips and each texel of the placeholder. A failed ASSERT leaves
// this helper only; the calling test goes on with its next case.
void ExpectFallbackPicture(const Texture2D& texture, const std::string& what)
{
    ASSERT_EQ(8, texture.GetDataWidth()) << what;
    ASSERT_EQ(8, texture.GetDataHeight()) << what;
    EXPECT_EQ(kTexFormatRGB24, texture.GetTextureFormat()) << what;
    EXPECT_FALSE(texture.HasMipMap()) << what;
    // Row 0 is the bottom of the texture, so the question mark stands upside down here: the first
    // string is its dot and the last its top.
    const std::string rows[8] = {"WWWRRWWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW",
                                 "WWWWRRWW", "WRRWWRRW", "WRRWWRRW", "WWRRRRWW"};
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const ColorRGBAf c = texture.GetPixel(0, x, y);
            // White needs all three channels at 1, red needs full red and no green. Anything else
            // becomes '?', which appears in no row and so fails the comparison below.
            const char seen = c.r == 1.0f && c.g == 1.0f && c.b == 1.0f ? 'W' : c.r == 1.0f && c.g == 0.0f ? 'R' : '?';
            ASSERT_EQ(rows[y][x], seen) << what << " at " << x << "," << y;
        }
    }
}

// Feeds the loader data that is missing, cut, foreign or too large and expects a usable texture
// each time, with one log line of the loader's own unless there were no bytes at all.
TEST_F(ImageLoadingTest, WhatDoesNotDecodeGivesTheQuestionMarkPicture)
{
    const std::vector<uint8_t> png = MakeTestPNG(6, 4, QuadrantPixels(4), TestPNGOptions());
    std::vector<uint8_t> cmyk(6 * 4 * 4, 200);
    // The sequence starts 11, 48, 85, which is neither a PNG signature (0x89 first) nor a JPEG
    // start (0xFF, 0xD8).
    std::vector<uint8_t> garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    // Wider than a texture may be: the decoders must fail rather than write the rows into the
    // texture's old, smaller buffer.
    const std::vector<uint8_t> widePNG = MakeTestPNG(10001, 1, std::vector<uint8_t>(10001 * 4, 9), TestPNGOptions());
    const std::vector<uint8_t> wideJPEG = MakeTestJPEG(10001, 1, 3, std::vector<uint8_t>(10001 * 3, 9));
    // Seven bytes stop one short of the eight-byte PNG signature, while half a PNG passes the
    // signature and fails later. The too-wide pictures are run with and without compression.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int compression;
    } cases[] = {
        {"no bytes", {}, 0},
        {"seven bytes of a PNG", std::vector<uint8_t>(png.begin(), png.begin() + 7), 0},
        {"garbage", garbage, 0},
        {"a CMYK JPEG", MakeTestJPEG(6, 4, 4, cmyk), 0},
        {"a PNG cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), 0},
        {"a PNG wider than 10000", widePNG, 0},
        {"a JPEG wider than 10000", wideJPEG, 0},
        {"a PNG wider than 10000, compressed", widePNG, 1},
        {"a JPEG wider than 10000, compressed", wideJPEG, 2},
    };
    const std::string kNotRead =
        "LoadImage: the data is not a JPEG or PNG picture this player can read; the texture shows the placeholder";
    for (const auto& c : cases)
    {
        // The texture starts out unlike the placeholder in size, format and mips, so the checks in
        // ExpectFallbackPicture can pass only if the load replaced all three.
        Texture2D& texture = MakeTexture(16, 16, kTexFormatARGB32, kTexture2DInitMipMap);
        // A fresh capture per case, opened after the texture is made, keeps the counts below to
        // what this one load logs.
        LogCapture log;
        // The libraries' own texts ("Not a JPEG file", libpng's errors) must not reach the console.
        ::testing::internal::CaptureStderr();
        // The load returns true for the placeholder as well, so a caller can't tell from the
        // result whether the picture was read. An EXPECT is used so that a failure still reaches
        // the line that ends the stderr capture; gtest allows one such capture at a time.
        EXPECT_TRUE(LoadImageIntoTexture(texture, c.bytes.data(), c.bytes.size(), c.compression)) << c.what;
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << c.what;
        ExpectFallbackPicture(texture, c.what);
        // One line of ours for data that was there; a picture too wide for a texture also has the
        // texture's own refusal.
        EXPECT_TRUE(log.ContainsError(kNotRead, texture.GetInstanceID()) == !c.bytes.empty()) << c.what << log.Dump();
        EXPECT_EQ(c.bytes.empty() ? 0 : 1, log.CountOf(kNotRead)) << c.what;
        // The too-wide cases are recognised by the word "wider" in their name, so renaming one
        // changes which check applies to it.
        if (std::string(c.what).find("wider") == std::string::npos)
        {
            EXPECT_EQ(c.bytes.empty() ? 0u : 1u, log.GetEntries().size()) << c.what << log.Dump();
        }
    }
    // A PNG and a cut JPEG load without a word from either library.
    const std::vector<uint8_t> jpeg = MakeTestJPEG(6, 4, 3, QuadrantPixels(3));
    // Dropping 20 bytes removes the JPEG's end marker and some data before it. libjpeg treats an
    // early end as a warning and fills in the rest, so the picture still counts as read, unlike
    // the halved PNG above.
    for (const std::vector<uint8_t>& bytes : {png, std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 20)})
    {
        Texture2D& texture = MakeTexture();
        LogCapture log;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(LoadImageIntoTexture(texture, bytes.data(), bytes.size(), 0));
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        // A width of 6 tells the real picture from the placeholder, which is 8 wide and is also
        // reported as success.
        EXPECT_EQ(6, texture.GetDataWidth());
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }
}

// Writes one small picture in several PNG layouts and compares each loaded texel exactly with a
// formula for that layout. PNG is lossless, so no tolerance is needed.
TEST_F(ImageLoadingTest, EveryPNGLayoutBecomesEightBitARGB)
{
    // A 5 x 3 picture; grey value of (x, y) from the top.
    auto grey = [](int x, int y) { return static_cast<uint8_t>(x * 50 + y * 20); };
    std::vector<uint8_t> greyPixels, greyAlphaPixels, indexPixels, lowBitPixels;
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 5; ++x)
        {
            greyPixels.push_back(grey(x, y));
            greyAlphaPixels.push_back(grey(x, y));
            greyAlphaPixels.push_back(static_cast<uint8_t>(255 - x));
            indexPixels.push_back(static_cast<uint8_t>((x + y) % 4));
            // The sum reaches at most 4 + 2 = 6, well inside the 0..15 that 4 bits can hold.
            // Widened to 8 bits a value v becomes v * 17, so 6 is expected as 102.
            lowBitPixels.push_back(static_cast<uint8_t>((x + y) % 16));
        }
    }
    // Green is the complement of red and blue is a constant 7, so swapped channels show: (4, 2) is
    // 240, 15, 7.
    std::vector<uint8_t> rgbPixels;
    for (uint8_t v : greyPixels)
        rgbPixels.insert(rgbPixels.end(), {v, static_cast<uint8_t>(255 - v), 7});

    TestPNGOptions greyOptions;
    greyOptions.colorType = 0;
    TestPNGOptions greyAlpha;
    greyAlpha.colorType = 4;
    TestPNGOptions lowBit;
    lowBit.colorType = 0;
    lowBit.bitDepth = 4;
    TestPNGOptions palette;
    palette.colorType = 3;
    // Copied from the opaque palette so that the transparency of index 0 is the only difference
    // between the two cases.
    TestPNGOptions transparent = palette;
    transparent.transparentIndexZero = true;
    TestPNGOptions wide;
    wide.colorType = 2;
    wide.bitDepth = 16;
    TestPNGOptions interlaced;
    interlaced.colorType = 2;
    interlaced.interlaced = true;

    // A plain function pointer, so the lambdas in the table must not capture anything.
    typedef void (*Expected)(int x, int y, int rgba[4]);
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
        Expected expected;
    } cases[] = {
        {"grey", MakeTestPNG(5, 3, greyPixels, greyOptions),
         [](int x, int y, int c[4]) { c[0] = c[1] = c[2] = x * 50 + y * 20, c[3] = 255; }},
        {"grey and alpha", MakeTestPNG(5, 3, greyAlphaPixels, greyAlpha),
         [](int x, int y, int c[4]) { c[0] = c[1] = c[2] = x * 50 + y * 20, c[3] = 255 - x; }},
        {"grey, 4 bits", MakeTestPNG(5, 3, lowBitPixels, lowBit),
         [](int x, int y, int c[4]) { c[0] = c[1] = c[2] = ((x + y) % 16) * 17, c[3] = 255; }},
        {"palette", MakeTestPNG(5, 3, indexPixels, palette),
         [](int x, int y, int c[4]) {
             // For (2, 1) the index is 3 and the expected colour 180, 75, 90.
             const int i = (x + y) % 4;
             c[0] = 60 * i, c[1] = 255 - 60 * i, c[2] = 30 * i, c[3] = 255;
         }},
        {"palette with tRNS", MakeTestPNG(5, 3, indexPixels, transparent),
         [](int x, int y, int c[4]) {
             const int i = (x + y) % 4;
             // Only index 0 turns transparent; its colour 0, 255, 0 has to survive although its
             // alpha is 0.
             c[0] = 60 * i, c[1] = 255 - 60 * i, c[2] = 30 * i, c[3] = i == 0 ? 0 : 255;
         }},
        {"RGB, 16 bits", MakeTestPNG(5, 3, rgbPixels, wide),
         [](int x, int y, int c[4]) { c[0] = x * 50 + y * 20, c[1] = 255 - c[0], c[2] = 7, c[3] = 255; }},
        {"RGB, interlaced", MakeTestPNG(5, 3, rgbPixels, interlaced),
         [](int x, int y, int c[4]) { c[0] = x * 50 + y * 20, c[1] = 255 - c[0], c[2] = 7, c[3] = 255; }},
    };
    for (const auto& c : cases)
    {
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(LoadImageIntoTexture(texture, c.file.data(), c.file.size(), 0));
        // Size and format are checked because the load also succeeds with the placeholder, which
        // would be 8 x 8 and RGB24.
        ASSERT_EQ(5, texture.GetDataWidth()) << c.what;
        ASSERT_EQ(3, texture.GetDataHeight()) << c.what;
        EXPECT_EQ(kTexFormatARGB32, texture.GetTextureFormat()) << c.what;
        for (int y = 0; y < 3; ++y)
        {
            for (int x = 0; x < 5; ++x)
            {
                int seen[4], expected[4];
                TexelFromTop(texture, x, y, seen);
                c.expected(x, y, expected);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(expected[i], seen[i]) << c.what << " at " << x << "," << y << " channel " << i;
            }
        }
    }
}

TEST_F(ImageLoadingTest, AGammaChunkIsCorrectedForAScreenGammaOfTwo)
{
    TestPNGOptions options;
    options.colorType = 0;
    // A file gamma of 1.0 makes the correction large enough to see: uncorrected, the grey would
    // stay at 128.
    options.gamma = 1.0;
    const std::vector<uint8_t> file = MakeTestPNG(1, 1, {128}, options);
    Texture2D& texture = MakeTexture();
    ASSERT_TRUE(LoadImageIntoTexture(texture, file.data(), file.size(), 0));
    // 128 / 255 is about 0.502, its square root 0.708, and 255 times that about 180.7, hence 181
    // with one step of tolerance for rounding.
    int seen[4];
    TexelFromTop(texture, 0, 0, seen);
    // 255 * (128 / 255) ^ (1 / (1.0 * 2.0))
    EXPECT_NEAR(181, seen[0], 1);
}

TEST_F(ImageLoadingTest, JPEGKeepsItsColoursAndOrientation)
{
    const std::vector<uint8_t> file = MakeTestJPEG(6, 4, 3, QuadrantPixels(3));
    Texture2D& texture = MakeTexture();
    ASSERT_TRUE(LoadImageIntoTexture(texture, file.data(), file.size(), 0));
    EXPECT_EQ(kTexFormatRGB24, texture.GetTextureFormat());
    // The probes are the four corners, as far from the colour edges as the picture allows. JPEG is
    // lossy and the whole 6 x 4 picture fits in one 8 x 8 block, so the sharp edges disturb their
    // neighbours. A tolerance of 40 still tells the quadrants apart, since they differ by 255 in
    // at least one channel.
    const struct
    {
        int x, y, rgb[3];
    } probes[] = {{0, 0, {255, 0, 0}}, {5, 0, {0, 255, 0}}, {0, 3, {0, 0, 255}}, {5, 3, {255, 255, 255}}};
    for (const auto& p : probes)
    {
        int seen[4];
        TexelFromTop(texture, p.x, p.y, seen);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p.rgb[i], seen[i], 40) << p.x << "," << p.y << " channel " << i;
    }
}

// The file type decides the result, not the texture's old format: a JPEG ends as DXT1 or RGB24, a
// PNG as DXT5 or ARGB32, depending on whether the device supports DXT.
TEST_F(ImageLoadingTest, CompressionPicksTheDecodersFormat)
{
    std::vector<uint8_t> greyPixels(8 * 8);
    for (size_t i = 0; i < greyPixels.size(); ++i)
        greyPixels[i] = static_cast<uint8_t>(i * 4);
    const std::vector<uint8_t> greyJPEG = MakeTestJPEG(8, 8, 1, greyPixels);
    const std::vector<uint8_t> png = MakeTestPNG(6, 4, QuadrantPixels(4), TestPNGOptions());
    const struct
    {
        const char* what;
        // A reference to one of the two files above, so the cases share them without copying.
        const std::vector<uint8_t>& file;
        int startFormat;
        int mode;
        bool dxtSupported;
        int format;
    } cases[] = {
        {"grey JPEG, compressed", greyJPEG, kTexFormatARGB32, 1, true, kTexFormatDXT1},
        {"JPEG into a DXT5 texture", greyJPEG, kTexFormatDXT5, 2, true, kTexFormatDXT1},
        {"PNG into a DXT1 texture", png, kTexFormatDXT1, 2, true, kTexFormatDXT5},
        {"PNG without device DXT", png, kTexFormatDXT1, 2, false, kTexFormatARGB32},
        {"JPEG without device DXT", greyJPEG, kTexFormatDXT1, 1, false, kTexFormatRGB24},
    };
    for (const auto& c : cases)
    {
        // Has to be set before the load, which chooses the format by it.
        gGraphicsCaps.hasS3TCCompression = c.dxtSupported;
        Texture2D& texture = MakeTexture(4, 4, c.startFormat, kTexture2DInitMipMap);
        ASSERT_TRUE(LoadImageIntoTexture(texture, c.file.data(), c.file.size(), c.mode));
        EXPECT_EQ(c.format, texture.GetTextureFormat()) << c.what;
        EXPECT_TRUE(texture.HasMipMap()) << c.what;
        EXPECT_TRUE(texture.IsUploaded()) << c.what;
        if (c.format == kTexFormatDXT1)
        {
            // Grey pixels were compressed as opaque: every level decodes to alpha 255.
            for (int level = 0; level < texture.CountMipmaps(); ++level)
            {
                // The DXT1 cases all load the 8 x 8 JPEG, so the levels are 8, 4, 2 and 1 wide and
                // as high. A DXT1 case with another picture size would need this 8 and those below
                // changed.
                const int w = std::max(8 >> level, 1);
                // One buffer with rows of 8 texels serves each level. It must hold whole blocks,
                // because even a 1 x 1 level is decoded as 4 x 4 texels.
                std::vector<uint8_t> decoded(8 * 8 * 4);
                // The size of the levels before this one is its byte offset in the data: level 0
                // takes four blocks of 8 bytes, so level 1 starts at 32.
                const uint8_t* blocks =
                    texture.GetRawImageData(0) + CalculateImageMipMapSize(8, 8, kTexFormatDXT1, level);
                ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatDXT1, w, w, blocks,
                                                          CalculateImageSize(w, w, kTexFormatDXT1), 8, 8,
                                                          decoded.data()));
                // Rows stay 8 texels apart whatever w is: with w = 4, i = 5 is texel (1, 1), whose
                // alpha is byte 39. A DXT1 block in three-colour mode decodes index 3 to alpha 0,
                // which is what this would catch.
                for (int i = 0; i < w * w; ++i)
                    ASSERT_EQ(255, decoded[((i / w) * 8 + i % w) * 4 + 3]) << c.what << " level " << level;
            }
        }
        if (c.format == kTexFormatDXT5)
        {
            // The PNG's alpha ramp survives: the top-right texel's alpha is near 200.
            int seen[4];
            TexelFromTop(texture, 5, 0, seen);
            // The column to the left has alpha 160, so a tolerance of 20 absorbs the DXT5 loss
            // without accepting a neighbour's value.
            EXPECT_NEAR(200, seen[3], 20) << c.what;
        }
    }
}

TEST_F(ImageLoadingTest, APNGOfTheTexturesSizeIsDecodedInPlaceAndTheMipsRebuilt)
{
    // With a single flat colour, averaging changes nothing, so each mip level must hold the same
    // colour and one texel per level is enough to check.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 4; ++i)
        pixels.insert(pixels.end(), {10, 200, 30, 255});
    const std::vector<uint8_t> file = MakeTestPNG(4, 4, pixels, TestPNGOptions());
    // Size and format already match what an uncompressed PNG load produces, which is what lets the
    // decoder write into the existing buffer.
    Texture2D& texture = MakeTexture(4, 4, kTexFormatARGB32, kTexture2DInitMipMap);
    // Taken before the load; the same address afterwards shows that the pixel buffer was kept.
    const uint8_t* before = texture.GetRawImageData(0);
    ASSERT_TRUE(LoadImageIntoTexture(texture, file.data(), file.size(), 0));
    EXPECT_EQ(before, texture.GetRawImageData(0));
    EXPECT_TRUE(texture.HasMipMap());
    for (int level = 0; level < texture.CountMipmaps(); ++level)
    {
        ColorRGBAf c;
        ASSERT_TRUE(texture.GetPixels(0, 0, 1, 1, level, 0, &c));
        EXPECT_EQ(200, std::lround(c.g * 255)) << "level " << level;
        EXPECT_EQ(10, std::lround(c.r * 255)) << "level " << level;
    }
}

// Loads a PNG, encodes the texture and loads the result into a second texture. The comparison is
// with the original pixels, not with the first texture, so a row order lost on the way shows.
TEST_F(ImageLoadingTest, DecodeEncodeDecodeKeepsPixelsAndOrientation)
{
    const std::vector<uint8_t> file = MakeTestPNG(6, 4, QuadrantPixels(4), TestPNGOptions());
    Texture2D& first = MakeTexture();
    ASSERT_TRUE(LoadImageIntoTexture(first, file.data(), file.size(), 0));
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(first.EncodeToPNG(encoded));
    Texture2D& second = MakeTexture();
    ASSERT_TRUE(LoadImageIntoTexture(second, encoded.data(), encoded.size(), 0));
    ASSERT_EQ(6, second.GetDataWidth());
    ASSERT_EQ(4, second.GetDataHeight());
    const std::vector<uint8_t> source = QuadrantPixels(4);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            int seen[4];
            TexelFromTop(second, x, y, seen);
            // The match is exact in all four channels. Column 0 has alpha 0, so this also requires
            // the colour of fully transparent pixels to be kept.
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(source[(y * 6 + x) * 4 + i], seen[i]) << x << "," << y << " channel " << i;
        }
    }
}

// Texture2D::Compress goes by the texture's format: RGB24 has no alpha and becomes DXT1, ARGB32
// becomes DXT5, and without device support the format stays as it was.
TEST_F(ImageLoadingTest, TextureCompressPicksDXT1OrDXT5)
{
    const struct
    {
        int format;
        bool dxtSupported;
        int compressed;
    } cases[] = {
        {kTexFormatRGB24, true, kTexFormatDXT1},
        {kTexFormatARGB32, true, kTexFormatDXT5},
        {kTexFormatARGB32, false, kTexFormatARGB32},
    };
    for (const auto& c : cases)
    {
        gGraphicsCaps.hasS3TCCompression = c.dxtSupported;
        Texture2D& texture = MakeTexture(8, 8, c.format, kTexture2DInitMipMap);
        std::vector<ColorRGBAf> colors(64, ColorRGBAf(1, 0, 0, 0.5f));
        texture.SetPixels(0, 0, 8, 8, 64, colors.data(), 0, 0);
        // The mips are rebuilt while the texture is still uncompressed, so Compress finds the
        // whole chain filled from the new pixels.
        texture.RebuildMipMaps();
        texture.Compress(false);
        EXPECT_EQ(c.compressed, texture.GetTextureFormat()) << c.format;
        EXPECT_TRUE(texture.HasMipMap());
        const ColorRGBAf seen = texture.GetPixel(0, 3, 3);
        EXPECT_NEAR(1.0f, seen.r, 0.02f);
        EXPECT_NEAR(0.0f, seen.g, 0.02f);
        // RGB24 can't store the 0.5 that was set, so its alpha reads as 1; the ARGB32 cases keep
        // it, compressed or not.
        EXPECT_NEAR(c.format == kTexFormatRGB24 ? 1.0f : 0.5f, seen.a, 0.05f);
    }
}

// A 5 x 3 picture leaves the first block without its top row and the second with a single column.
// The test decodes the compressed blocks and looks at the texels that were filled in.
TEST(DXTCompression, EdgeBlocksRepeatPixelsFromInsideTheBlock)
{
    // 5 x 3, rows from the bottom: white, black, black; column 4 red throughout.
    std::vector<uint8_t> pixels;
    // The first row differs from the last on purpose: repeating from the start of the block makes
    // the missing fourth row white, while stretching the last row would make it black.
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 5; ++x)
        {
            const uint8_t v = y == 0 ? 255 : 0;
            if (x == 4)
                pixels.insert(pixels.end(), {255, 0, 0, 255});
            else
                pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    // Two blocks across and one down, at 8 bytes per DXT1 block.
    uint8_t blocks[16] = {};
    CompressDXT(5, 3, pixels.data(), blocks, false, false);
    uint8_t decoded[4 * 8 * 4];
    // Decoding as 8 x 4 instead of 5 x 3 makes the filled-in texels part of the level, so they can
    // be compared too.
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatDXT1, 8, 4, blocks, sizeof(blocks), 8, 4, decoded));
    auto texel = [&](int x, int y) { return decoded + (y * 8 + x) * 4; };
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(255, texel(x, 3)[0]) << "the fourth row repeats the first (white), column " << x;
        EXPECT_EQ(0, texel(x, 2)[0]);
        for (int y = 0; y < 4; ++y)
        {
            EXPECT_EQ(255, texel(4 + x, y)[0]) << "column 4 fills the second block: " << x << "," << y;
            // Green has to be checked as well, because white also has red at 255.
            EXPECT_EQ(0, texel(4 + x, y)[1]) << x << "," << y;
        }
    }
}

TEST(ImageLoadingLimits, CheckImageDimensionsFitAndMipGeneration)
{
    // Sizes near the 32-bit limit wrap when rounded up to blocks: 0xfffffffe + 3 becomes 1 and
    // 0xfffffffd + 3 becomes 0. Likewise 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits. An
    // empty image counts as fitting.
    const struct
    {
        uint32_t width, height;
        bool fits;
    } cases[] = {{0xfffffffeu, 1, false}, {1, 0xfffffffdu, false}, {20000, 20000, false},
                 {4096, 4096, true},      {0x10000u, 0x10000u, false}, {0, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.fits, CheckImageDimensionsFit(c.width, c.height)) << c.width << "x" << c.height;

    // One byte per texel: four for level 0, then two and one for the smaller levels. The 7s are
    // filler that the mip generation must overwrite.
    uint8_t chain[4 + 2 + 1] = {0, 100, 200, 255, 7, 7, 7};
    GenerateMipMaps(chain, 4, 1, 1, 1, kTexFormatAlpha8);
    // Each texel is the mean of two from the level above: (0 + 100) / 2 = 50 and (200 + 255) / 2 =
    // 227.5, with a step of tolerance for rounding. The height stays 1, so no second row may be
    // read.
    EXPECT_NEAR(50, chain[4], 1);
    EXPECT_NEAR(228, chain[5], 1);
    EXPECT_NE(7, chain[6]);
}
} // namespace
