// The CPU block decoder against the OpenGL driver's: levels compressed by stb_dxt (and random
// blocks, and ETC1 blocks from the tests' encoder) go up to Mesa as compressed textures through
// the device's entry-point table and are read back as RGBA bytes; the decoder must give the same
// texels within 1 per channel, and exactly the endpoint colours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/CompressedBlockEncoders.h"
#include "Tests/Rendering/RenderTestHarness.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RGB8_ETC2
#define GL_COMPRESSED_RGB8_ETC2 0x9274
#endif

namespace
{
const int kSide = 32;

class CompressedTextureDecodeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Harness = new RenderTestHarness();
        if (!s_Harness->Create(4, 4))
        {
            s_Error = s_Harness->GetError();
            delete s_Harness;
            s_Harness = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_Harness;
        s_Harness = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_Harness, nullptr) << s_Error; }

    // Uploads the blocks as one compressed level and reads the driver's texels back (RGBA bytes,
    // row 0 first). Empty when the driver refuses the format.
    static std::vector<uint8_t> DriverDecode(unsigned internalFormat, const std::vector<uint8_t>& blocks, int side)
    {
        GLEntryPoints& gl = GetGLEntryPoints();
        if (gl.glCompressedTexImage2DARB == nullptr)
            return {};
        while (gl.glGetError() != GL_NO_ERROR)
        {
        }
        GLuint texture = 0;
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, internalFormat, side, side, 0,
                                     static_cast<GLsizei>(blocks.size()), blocks.data());
        std::vector<uint8_t> texels;
        if (gl.glGetError() == GL_NO_ERROR)
        {
            texels.assign(static_cast<size_t>(side) * side * 4, 0);
            gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            if (gl.glGetError() != GL_NO_ERROR)
                texels.clear();
        }
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glDeleteTextures(1, &texture);
        return texels;
    }

    static RenderTestHarness* s_Harness;
    static std::string s_Error;
};
RenderTestHarness* CompressedTextureDecodeTest::s_Harness = nullptr;
std::string CompressedTextureDecodeTest::s_Error;

std::vector<uint8_t> OurDecode(int format, const std::vector<uint8_t>& blocks, int side)
{
    std::vector<uint8_t> texels(static_cast<size_t>(side) * side * 4);
    EXPECT_TRUE(DecompressNativeTextureFormat(format, side, side, blocks.data(), blocks.size(), side, side,
                                              texels.data()));
    return texels;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random() >> 24);
    return bytes;
}

uint16_t ReadWord(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

struct Comparison
{
    int comparedBlocks = 0;
    int skippedBlocks = 0;
};

// Compares block by block. The colour index of each texel tells whether it is an endpoint
// (indices 0 and 1), which must match exactly; interpolated colours may differ by one step of
// rounding. DXT5 alpha endpoints (indices 0 and 1) must match exactly too.
Comparison CompareBlocks(int format, const std::vector<uint8_t>& blocks, const std::vector<uint8_t>& ours,
                         const std::vector<uint8_t>& driver, int side)
{
    Comparison comparison;
    const int blockBytes = GetCompressedBlockBytes(format);
    const int colorOffset = format == kTexFormatDXT1 ? 0 : 8;
    for (int by = 0; by < side / 4; ++by)
    {
        for (int bx = 0; bx < side / 4; ++bx)
        {
            const uint8_t* block = &blocks[(static_cast<size_t>(by) * (side / 4) + bx) * blockBytes];
            const uint8_t* colorBlock = block + colorOffset;
            // DXT3 and DXT5 colour halves with c0 <= c1 keep the three-colour rule here (the
            // fourth colour is transparent black under the block's own alpha); drivers decode
            // those halves with four colours, so they cannot be compared.
            if (format != kTexFormatDXT1 && ReadWord(colorBlock) <= ReadWord(colorBlock + 2))
            {
                ++comparison.skippedBlocks;
                continue;
            }
            ++comparison.comparedBlocks;
            uint64_t alphaIndices = 0;
            for (int i = 0; i < 6; ++i)
                alphaIndices |= uint64_t(block[2 + i]) << (8 * i);
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    const size_t at = ((static_cast<size_t>(by) * 4 + y) * side + bx * 4 + x) * 4;
                    const int colorIndex = (colorBlock[4 + y] >> (2 * x)) & 3;
                    const int alphaIndex = static_cast<int>((alphaIndices >> (3 * (4 * y + x))) & 7);
                    for (int channel = 0; channel < 4; ++channel)
                    {
                        const bool isAlpha = channel == 3;
                        bool exact = colorIndex < 2;
                        if (isAlpha)
                            exact = format == kTexFormatDXT1 || alphaIndex < 2;
                        const int difference = std::abs(int(ours[at + channel]) - int(driver[at + channel]));
                        EXPECT_LE(difference, exact ? 0 : 1)
                            << "block " << bx << ", " << by << " texel " << x << ", " << y << " channel " << channel
                            << (exact ? " (endpoint)" : "") << ": ours " << int(ours[at + channel]) << ", driver "
                            << int(driver[at + channel]);
                    }
                }
            }
        }
    }
    return comparison;
}

TEST_F(CompressedTextureDecodeTest, StbCompressedPicturesDecodeAsTheDriverDecodesThem)
{
    struct Case
    {
        const char* name;
        int format;
        bool highQuality;
    };
    // stb_dxt's dithering flag does nothing in the installed version; its two refinement modes
    // give differently placed endpoints instead.
    const Case cases[] = {
        {"DXT1", kTexFormatDXT1, false},
        {"DXT1 refined", kTexFormatDXT1, true},
        {"DXT5", kTexFormatDXT5, false},
        {"DXT5 refined", kTexFormatDXT5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Noise: every block has its own spread of colours and alphas.
        const std::vector<uint8_t> picture = RandomBytes(static_cast<size_t>(kSide) * kSide * 4, 17u + c.format);
        const std::vector<uint8_t> blocks =
            blockencoders::CompressDXT(picture, kSide, kSide, c.format == kTexFormatDXT5, c.highQuality);
        const unsigned glFormat =
            c.format == kTexFormatDXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        const std::vector<uint8_t> driver = DriverDecode(glFormat, blocks, kSide);
        ASSERT_FALSE(driver.empty()) << "the driver refused the compressed level";
        const Comparison comparison = CompareBlocks(c.format, blocks, OurDecode(c.format, blocks, kSide), driver, kSide);
        EXPECT_EQ(kSide * kSide / 16, comparison.comparedBlocks + comparison.skippedBlocks);
        EXPECT_GT(comparison.comparedBlocks, kSide * kSide / 32);
    }
}

// Random blocks reach every endpoint order: DXT1's three-colour blocks with their transparent
// black must match the driver's too; DXT5 blocks with c0 <= c1 are left out (see CompareBlocks).
TEST_F(CompressedTextureDecodeTest, RandomBlocksDecodeAsTheDriverDecodesThem)
{
    for (int format : {kTexFormatDXT1, kTexFormatDXT5})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const std::vector<uint8_t> blocks =
            RandomBytes(static_cast<size_t>(CalculateImageSize(kSide, kSide, format)), 99u + format);
        const unsigned glFormat =
            format == kTexFormatDXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        const std::vector<uint8_t> driver = DriverDecode(glFormat, blocks, kSide);
        ASSERT_FALSE(driver.empty()) << "the driver refused the compressed level";
        const Comparison comparison = CompareBlocks(format, blocks, OurDecode(format, blocks, kSide), driver, kSide);
        EXPECT_GT(comparison.comparedBlocks, kSide * kSide / 64);
        if (format == kTexFormatDXT1)
        {
            EXPECT_EQ(0, comparison.skippedBlocks);
        }
    }
}

// ETC1 is the subset of ETC2's RGB format whose differential colours stay within 0..31, so a
// driver with ETC2 decodes the encoder's blocks as ETC1 does.
TEST_F(CompressedTextureDecodeTest, ETC1BlocksDecodeAsTheDriversETC2Decoder)
{
    const std::vector<uint8_t> picture = RandomBytes(static_cast<size_t>(kSide) * kSide * 4, 5);
    std::vector<uint8_t> blocks;
    int differentialBlocks = 0, flippedBlocks = 0;
    for (int by = 0; by < kSide / 4; ++by)
    {
        for (int bx = 0; bx < kSide / 4; ++bx)
        {
            uint8_t texels[64];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int channel = 0; channel < 4; ++channel)
                        texels[(y * 4 + x) * 4 + channel] = picture[((by * 4 + y) * kSide + bx * 4 + x) * 4 + channel];
            const blockencoders::ETC1Fields fields = blockencoders::ChooseETC1Fields(texels);
            differentialBlocks += fields.differential ? 1 : 0;
            flippedBlocks += fields.flip ? 1 : 0;
            const std::array<uint8_t, 8> block = blockencoders::PackETC1Block(fields);
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
    }
    const std::vector<uint8_t> driver = DriverDecode(GL_COMPRESSED_RGB8_ETC2, blocks, kSide);
    if (driver.empty())
        GTEST_SKIP() << "the driver has no ETC2 textures";
    EXPECT_EQ(OurDecode(kTexFormatETC_RGB4, blocks, kSide), driver);
    // Noise makes the encoder choose each mode and each split somewhere.
    const int blockCount = kSide * kSide / 16;
    EXPECT_GT(differentialBlocks, 0);
    EXPECT_LT(differentialBlocks, blockCount);
    EXPECT_GT(flippedBlocks, 0);
    EXPECT_LT(flippedBlocks, blockCount);
}
} // namespace
