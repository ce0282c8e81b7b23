#include "Runtime/Graphics/ImageDecompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Tests/Graphics/CompressedBlockEncoders.h"
#include "Tests/Graphics/TestBytes.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace blockencoders;

namespace
{
// A DXT colour block: two RGB565 endpoints, then one index byte per row (texel x in bits 2x).
std::vector<uint8_t> ColorBlock(uint16_t c0, uint16_t c1, const uint8_t rows[4])
{
    return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

// A DXT5 alpha block whose texel k uses index indexOf(k).
template<class IndexOf>
std::vector<uint8_t> AlphaBlock(uint8_t a0, uint8_t a1, IndexOf indexOf)
{
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k)
        bits |= uint64_t(indexOf(k) & 7) << (3 * k);
    std::vector<uint8_t> block = {a0, a1};
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return block;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes a level into a destination of the given size, prefilled so untouched texels show.
std::vector<uint8_t> Decode(int format, int width, int height, const std::vector<uint8_t>& blocks,
                            int destinationWidth, int destinationHeight, bool* decoded = nullptr)
{
    std::vector<uint8_t> texels(static_cast<size_t>(destinationWidth) * destinationHeight * 4, kUntouched);
    const bool result = DecompressNativeTextureFormat(format, width, height, blocks.data(), blocks.size(),
                                                      destinationWidth, destinationHeight, texels.data());
    if (decoded != nullptr)
        *decoded = result;
    return texels;
}

struct RGBA
{
    int r, g, b, a;
};

RGBA TexelAt(const std::vector<uint8_t>& texels, int rowTexels, int x, int y)
{
    const uint8_t* t = &texels[(static_cast<size_t>(y) * rowTexels + x) * 4];
    return RGBA{t[0], t[1], t[2], t[3]};
}

::testing::AssertionResult SameTexel(const RGBA& expected, const RGBA& actual)
{
    if (expected.r == actual.r && expected.g == actual.g && expected.b == actual.b && expected.a == actual.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                         << ", " << expected.a << ") got (" << actual.r << ", " << actual.g << ", "
                                         << actual.b << ", " << actual.a << ")";
}

// Row y of the colour block uses indices (y, y+1, y+2, y+3) mod 4 for texels 0..3, so every index
// appears in every column and row and a wrong bit order shows.
const uint8_t kRotatingIndices[4] = {0xE4, 0x39, 0x4E, 0x93};
int RotatingIndex(int x, int y)
{
    return (x + y) % 4;
}

TEST(ImageDecompressionTest, DXTColorBlocksDecodeTheirFourColorsAndTheThreeColorRule)
{
    struct Case
    {
        const char* name;
        uint16_t c0, c1;
        RGBA colors[4];
    };
    const Case cases[] = {
        // 0xF800 is pure red: 31 widens to 255. c0 > c1: thirds between the endpoints.
        {"four colours", 0xF800, 0x001F, {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        // c0 < c1: the half-way colour and transparent black.
        {"three colours", 0x001F, 0xF800, {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        // c0 = c1 counts as three colours too: index 3 is (0, 0, 0, 0).
        {"equal endpoints", 0x07E0, 0x07E0, {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}},
        // Bit replication of the middle values: 16 -> 132, 32 -> 130, 8 -> 66.
        {"replication", (16 << 11) | (32 << 5) | 8, 0, {{132, 130, 66, 255}, {0, 0, 0, 255}, {88, 86, 44, 255},
                                                         {44, 43, 22, 255}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = ColorBlock(c.c0, c.c1, kRotatingIndices);
        const std::vector<uint8_t> texels = Decode(kTexFormatDXT1, 4, 4, block, 4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_TRUE(SameTexel(c.colors[RotatingIndex(x, y)], TexelAt(texels, 4, x, y))) << x << ", " << y;

        // The colour halves of DXT3 and DXT5 keep the same colours; only alpha is their own.
        std::vector<uint8_t> opaqueAlpha(8, 0xFF);
        for (int format : {kTexFormatDXT3, kTexFormatDXT5})
        {
            const std::vector<uint8_t> withAlpha = Decode(format, 4, 4, Concat(opaqueAlpha, block), 4, 4);
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    RGBA expected = c.colors[RotatingIndex(x, y)];
                    expected.a = 255;
                    EXPECT_TRUE(SameTexel(expected, TexelAt(withAlpha, 4, x, y))) << "format " << format;
                }
            }
        }
    }
}

TEST(ImageDecompressionTest, DXTAlphaBlocksGiveEveryIndexItsValue)
{
    const uint8_t grey[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> colorHalf = ColorBlock(0xFFFF, 0xFFFF, grey); // white everywhere

    struct Case
    {
        const char* name;
        uint8_t a0, a1;
        int values[8]; // alpha of indices 0..7
    };
    const Case cases[] = {
        // a0 > a1: six steps between them. a0 = 255, a1 = 0, index 2: (6 * 255 + 3) / 7 = 219.
        {"eight values", 255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {"eight values, uneven", 200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        // a0 <= a1: four steps, then 0 and 255.
        {"six values", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {"six values, uneven", 10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
        {"equal", 77, 77, {77, 77, 77, 77, 77, 77, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Texel k uses index k mod 8, so each index shows twice, in both halves of the 48 bits.
        const std::vector<uint8_t> block = Concat(AlphaBlock(c.a0, c.a1, [](int k) { return k % 8; }), colorHalf);
        const std::vector<uint8_t> texels = Decode(kTexFormatDXT5, 4, 4, block, 4, 4);
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE(SameTexel({255, 255, 255, c.values[k % 8]}, TexelAt(texels, 4, k % 4, k / 4))) << "texel " << k;
    }

    // DXT3: four explicit bits per texel, 16-bit little-endian rows; n becomes n * 17.
    std::vector<uint8_t> explicitAlpha;
    for (int y = 0; y < 4; ++y)
    {
        const uint16_t row = static_cast<uint16_t>((4 * y) | ((4 * y + 1) << 4) | ((4 * y + 2) << 8) | ((4 * y + 3) << 12));
        explicitAlpha.push_back(static_cast<uint8_t>(row));
        explicitAlpha.push_back(static_cast<uint8_t>(row >> 8));
    }
    const std::vector<uint8_t> texels = Decode(kTexFormatDXT3, 4, 4, Concat(explicitAlpha, colorHalf), 4, 4);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(SameTexel({255, 255, 255, k * 17}, TexelAt(texels, 4, k % 4, k / 4))) << "texel " << k;
}

// Blocks are read consecutively, block row by block row, and land at (4 bx, 4 by) of a
// destination whose rows may be longer than the level's.
TEST(ImageDecompressionTest, BlocksLandAtTheirPlaceInALongerDestinationAndNothingElseIsWritten)
{
    const uint8_t zero[4] = {0, 0, 0, 0};
    struct Case
    {
        int width, height;
        int destinationWidth, destinationHeight;
        int blocksAcross, blocksDown;
    };
    const Case cases[] = {
        {12, 8, 16, 9, 3, 2},
        // A 5x3 level reads 2x1 blocks and fills an 8x4 region.
        {5, 3, 10, 6, 2, 1},
        {1, 1, 4, 4, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint8_t> blocks;
        for (int i = 0; i < c.blocksAcross * c.blocksDown; ++i)
        {
            // Block i is flat, its red five bits i + 1.
            blocks = Concat(blocks, ColorBlock(static_cast<uint16_t>((i + 1) << 11), 0, zero));
        }
        const std::vector<uint8_t> texels = Decode(kTexFormatDXT1, c.width, c.height, blocks, c.destinationWidth,
                                                   c.destinationHeight);
        for (int y = 0; y < c.destinationHeight; ++y)
        {
            for (int x = 0; x < c.destinationWidth; ++x)
            {
                const RGBA texel = TexelAt(texels, c.destinationWidth, x, y);
                if (x >= 4 * c.blocksAcross || y >= 4 * c.blocksDown)
                {
                    EXPECT_TRUE(SameTexel({kUntouched, kUntouched, kUntouched, kUntouched}, texel)) << x << ", " << y;
                    continue;
                }
                const int red5 = (y / 4) * c.blocksAcross + x / 4 + 1;
                EXPECT_TRUE(SameTexel({red5 * 8 + red5 / 4, 0, 0, 255}, texel)) << x << ", " << y;
            }
        }
    }
}

// Within each 4x4 block the colours lie close to a line (all three follow one ramp), as in the
// smooth regions DXT is made for; alpha follows a ramp of its own. A little noise on top.
std::vector<uint8_t> SmoothPicture(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-1, 1);
    auto channel = [&](int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value + noise(random)))); };
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int ramp = (x * 3 + y * 5) % 256;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = channel(ramp);
            p[1] = channel(255 - ramp);
            p[2] = channel(ramp / 2 + 40);
            p[3] = channel(255 - (x * 2 + y * 6));
        }
    }
    return pixels;
}

// What stb_dxt makes of smooth pictures decodes back close to the source: a swapped endpoint, a
// wrong index order or a misplaced block would leave texels far off.
TEST(ImageDecompressionTest, StbCompressedPicturesDecodeBackWithinTheFormatsError)
{
    const int size = 32;
    for (int format : {kTexFormatDXT1, kTexFormatDXT5})
    {
        for (bool highQuality : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "format " << format << (highQuality ? " high quality" : ""));
            const std::vector<uint8_t> source = SmoothPicture(size, size, 7u + format);
            const std::vector<uint8_t> blocks = CompressDXT(source, size, size, format == kTexFormatDXT5, highQuality);
            bool decoded = false;
            const std::vector<uint8_t> texels = Decode(format, size, size, blocks, size, size, &decoded);
            ASSERT_TRUE(decoded);
            int worst = 0;
            long total = 0;
            for (size_t i = 0; i < texels.size(); ++i)
            {
                const bool alpha = i % 4 == 3;
                const int expected = alpha && format == kTexFormatDXT1 ? 255 : source[i];
                const int error = std::abs(expected - texels[i]);
                worst = std::max(worst, error);
                total += error;
            }
            EXPECT_LE(worst, 8) << "mean " << static_cast<double>(total) / texels.size();
            EXPECT_LE(static_cast<double>(total) / texels.size(), 2.0);
        }
    }
}

// A flat colour that 5:6:5 holds exactly comes back exactly, colour and alpha; any other flat
// colour within the format's one-third steps.
TEST(ImageDecompressionTest, FlatStbBlocksKeepTheirColourExactlyWhenTheEndpointsHoldIt)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round)
    {
        const int r5 = byte(random) % 32, g6 = byte(random) % 64, b5 = byte(random) % 32;
        const bool exact = round % 2 == 0;
        const int color[4] = {exact ? r5 * 8 + r5 / 4 : byte(random), exact ? g6 * 4 + g6 / 16 : byte(random),
                              exact ? b5 * 8 + b5 / 4 : byte(random), byte(random)};
        std::vector<uint8_t> flat(4 * 4 * 4);
        for (size_t i = 0; i < flat.size(); ++i)
            flat[i] = static_cast<uint8_t>(color[i % 4]);
        for (int format : {kTexFormatDXT1, kTexFormatDXT5})
        {
            const std::vector<uint8_t> blocks = CompressDXT(flat, 4, 4, format == kTexFormatDXT5);
            const std::vector<uint8_t> texels = Decode(format, 4, 4, blocks, 4, 4);
            for (size_t i = 0; i < texels.size(); ++i)
            {
                const int channel = static_cast<int>(i % 4);
                const int expected = channel == 3 && format == kTexFormatDXT1 ? 255 : color[channel];
                const int tolerance = exact || channel == 3 ? 0 : 1;
                ASSERT_LE(std::abs(expected - texels[i]), tolerance)
                    << "round " << round << " format " << format << " channel " << channel;
            }
        }
    }
}

// ETC1 blocks packed from random fields (both modes, both flips, every table, differences of
// both signs, sums that clamp at 0 and 255) decode to what the definition says.
TEST(ImageDecompressionTest, ETC1BlocksDecodeAsTheirFieldsSay)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int> any(0, 1 << 30);
    std::vector<ETC1Fields> cases;
    for (int round = 0; round < 400; ++round)
    {
        ETC1Fields fields;
        fields.differential = round % 2 == 1;
        fields.flip = (round / 2) % 2 == 1;
        for (int channel = 0; channel < 3; ++channel)
        {
            if (fields.differential)
            {
                const int base = any(random) % 32;
                const int low = std::max(-4, -base), high = std::min(3, 31 - base);
                fields.colors[0][channel] = static_cast<uint8_t>(base);
                fields.colors[1][channel] = static_cast<uint8_t>(base + low + any(random) % (high - low + 1));
            }
            else
            {
                fields.colors[0][channel] = static_cast<uint8_t>(any(random) % 16);
                fields.colors[1][channel] = static_cast<uint8_t>(any(random) % 16);
            }
        }
        fields.tableCodewords[0] = static_cast<uint8_t>(round % 8);
        fields.tableCodewords[1] = static_cast<uint8_t>(any(random) % 8);
        for (uint8_t& index : fields.indices)
            index = static_cast<uint8_t>(any(random) % 4);
        cases.push_back(fields);
    }
    // The extremes: the largest modifiers pushed past white and below black.
    ETC1Fields bright;
    bright.colors[0][0] = bright.colors[0][1] = bright.colors[0][2] = 15;
    bright.tableCodewords[0] = bright.tableCodewords[1] = 7;
    for (int i = 0; i < 16; ++i)
        bright.indices[i] = static_cast<uint8_t>(i % 4);
    cases.push_back(bright);
    ETC1Fields dark = bright;
    dark.differential = true;
    dark.colors[0][0] = dark.colors[0][1] = dark.colors[0][2] = 0;
    dark.colors[1][0] = dark.colors[1][1] = dark.colors[1][2] = 3;
    cases.push_back(dark);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const std::array<uint8_t, 8> block = PackETC1Block(cases[i]);
        const std::vector<uint8_t> texels =
            Decode(kTexFormatETC_RGB4, 4, 4, std::vector<uint8_t>(block.begin(), block.end()), 4, 4);
        const std::array<uint8_t, 64> expected = ExpectedETC1Texels(cases[i]);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), texels.begin()))
            << "case " << i << (cases[i].differential ? " differential" : " individual")
            << (cases[i].flip ? " flipped" : "");
    }
}

TEST(ImageDecompressionTest, ETC1EncodedPicturesDecodeBackClose)
{
    const int size = 16;
    const std::vector<uint8_t> source = SmoothPicture(size, size, 5);
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> expected(source.size());
    for (int by = 0; by < size / 4; ++by)
    {
        for (int bx = 0; bx < size / 4; ++bx)
        {
            uint8_t texels[64];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::copy_n(&source[((by * 4 + y) * size + bx * 4 + x) * 4], 4, texels + (y * 4 + x) * 4);
            const ETC1Fields fields = ChooseETC1Fields(texels);
            const std::array<uint8_t, 8> block = PackETC1Block(fields);
            blocks.insert(blocks.end(), block.begin(), block.end());
            const std::array<uint8_t, 64> decoded = ExpectedETC1Texels(fields);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::copy_n(&decoded[(y * 4 + x) * 4], 4, &expected[((by * 4 + y) * size + bx * 4 + x) * 4]);
        }
    }
    const std::vector<uint8_t> texels = Decode(kTexFormatETC_RGB4, size, size, blocks, size, size);
    EXPECT_EQ(expected, texels);
    long total = 0;
    for (size_t i = 0; i < texels.size(); ++i)
        total += i % 4 == 3 ? std::abs(255 - texels[i]) : std::abs(source[i] - texels[i]);
    EXPECT_LE(static_cast<double>(total) / texels.size(), 6.0);
}

// Level data comes from files and downloads: what does not fit is refused before anything is
// read or written. The buffers are exactly as long as given, so the address sanitizer sees any
// access past them.
TEST(ImageDecompressionTest, LevelsThatDoNotFitTheirBuffersOrFormatsThatCannotBeDecodedAreRefused)
{
    struct Case
    {
        const char* name;
        int format;
        int width, height;
        int sourceBytes;
        int destinationWidth, destinationHeight;
        bool decoded;
    };
    const Case cases[] = {
        {"fits", kTexFormatDXT5, 8, 4, 32, 8, 4, true},
        {"no pixels", kTexFormatDXT1, 0, 7, 0, 4, 4, true},
        {"short source", kTexFormatDXT5, 8, 4, 31, 8, 4, false},
        {"short ETC source", kTexFormatETC_RGB4, 5, 5, 31, 8, 8, false},
        // The device's max(size, 4) destination is too narrow for a 5x5 level's 8x8 blocks.
        {"narrow destination", kTexFormatDXT1, 5, 5, 32, 5, 8, false},
        {"low destination", kTexFormatDXT1, 5, 5, 32, 8, 5, false},
        {"negative width", kTexFormatDXT1, -5, 4, 64, 8, 4, false},
        {"negative height", kTexFormatDXT1, 4, -9, 64, 4, 8, false},
        {"format 0", 0, 4, 4, 64, 4, 4, false},
        {"Alpha16", kTexFormatAlphaLum16, 4, 4, 64, 4, 4, false},
        {"format 13", 13, 4, 4, 64, 4, 4, false},
        {"format 29", 29, 4, 4, 64, 4, 4, false},
        {"RGBA32", kTexFormatRGBA32, 4, 4, 64, 4, 4, false},
        {"PVRTC RGBA 4", kTexFormatPVRTC_RGBA4, 8, 8, 64, 8, 8, false},
        {"PVRTC RGB 2", kTexFormatPVRTC_RGB2, 16, 8, 64, 16, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<uint8_t> source(static_cast<size_t>(c.sourceBytes), 0x5A);
        bool decoded = false;
        const std::vector<uint8_t> texels =
            Decode(c.format, c.width, c.height, source, c.destinationWidth, c.destinationHeight, &decoded);
        EXPECT_EQ(c.decoded, decoded);
        if (!c.decoded)
        {
            EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint8_t b) { return b == kUntouched; }));
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
        }
        else
        {
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        }
    }
    LogCapture log;
    std::vector<uint8_t> texels(64, kUntouched);
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatDXT1, 4, 4, nullptr, 8, 4, 4, texels.data()));
    const uint8_t block[8] = {};
    EXPECT_FALSE(DecompressBlockImage(kTexFormatDXT1, 4, 4, block, 8, 4, 4, nullptr));
}
} // namespace
