// The decisions a texture upload makes before any level reaches the graphics API: which path the
// data takes and which stored levels go up at what size. Pure functions of the caps and the
// device's memory statistics.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/TextureUploadRules.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/GfxDevice/opengl/GLTextureTestSupport.h"

namespace
{
class TextureUploadRulesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_SavedCaps = gGraphicsCaps; }
    void TearDown() override { gGraphicsCaps = m_SavedCaps; }

private:
    GraphicsCaps m_SavedCaps;
};

TEST_F(TextureUploadRulesTest, DecidesWhatIsDecompressedAndWhichUsageModeRemains)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        int usageMode;
        int textureUnits;
        bool threeUnitPath;
        bool s3tc;
        bool expectDecompress;
        int expectUsage;
    };
    const Case cases[] = {
        {"DXT5 RGBM on two units is decoded on the CPU", kTexFormatDXT5, 2, 2, true, true, true, 2},
        {"DXT5 RGBM on four units goes up compressed", kTexFormatDXT5, 2, 4, true, true, false, 0},
        {"DXT5 RGBM without the three-unit path", kTexFormatDXT5, 2, 4, false, true, true, 2},
        {"DXT1 without S3TC", kTexFormatDXT1, 0, 4, true, false, true, 0},
        {"DXT3 with S3TC", kTexFormatDXT3, 0, 4, true, true, false, 0},
        {"ETC with every cap", kTexFormatETC_RGB4, 0, 4, true, true, true, 0},
        {"PVRTC 2 bpp", kTexFormatPVRTC_RGB2, 0, 4, true, true, true, 0},
        {"PVRTC 4 bpp with alpha", kTexFormatPVRTC_RGBA4, 0, 4, true, true, true, 0},
        {"usage mode 1 counts as none", kTexFormatRGBA32, 1, 2, true, true, false, 0},
        {"an unknown usage mode counts as none", kTexFormatDXT5, 7, 2, true, true, false, 0},
        {"RGBM of uncompressed data stays for the conversion", kTexFormatRGBA32, 2, 2, true, true, false, 2},
    };
    for (const Case& c : cases)
    {
        gGraphicsCaps.maxTexUnits = c.textureUnits;
        gGraphicsCaps.hasThreeUnitPath = c.threeUnitPath;
        gGraphicsCaps.hasS3TCCompression = c.s3tc;
        int usage = c.usageMode;
        bool isDXT = false;
        bool decompress = false;
        DecideTextureUploadPath(c.format, usage, isDXT, decompress);
        EXPECT_EQ(c.expectDecompress, decompress) << c.name;
        EXPECT_EQ(c.expectUsage, usage) << c.name;
        EXPECT_EQ(c.format >= kTexFormatDXT1 && c.format <= kTexFormatDXT5, isDXT) << c.name;
    }
}

TEST_F(TextureUploadRulesTest, TheBudgetIsFortyPercentOfWhatTheBuffersLeave)
{
    gGraphicsCaps.videoMemoryMB = 32;
    GfxMemoryStats memory;
    memory.backBufferBytes = 6 * 1024 * 1024;
    memory.renderSurfaceBytes = 2 * 1024 * 1024;
    EXPECT_EQ(9830, GetTextureUploadBudgetKB(memory));

    // More in use than there is: the budget never drops below 1 KB.
    memory.renderSurfaceBytes = int64_t(64) * 1024 * 1024;
    EXPECT_EQ(1, GetTextureUploadBudgetKB(memory));
}

TEST_F(TextureUploadRulesTest, LimitsChooseTheFirstStoredLevelAndTheUploadSize)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        int width;
        int height;
        int mipCount;
        int masterLimit;
        int maxTextureSize;
        int expectFirstLevel;
        int expectWidth; // of the first uploaded stored level
        int expectUploadWidth;
        int64_t expectUploadKB;
    };
    const Case cases[] = {
        // 16 >> 3 is below one block: the limit drops to 2.
        {"DXT1 16x16, limit 3", kTexFormatDXT1, 16, 16, 5, 3, 4096, 2, 4, 4, 0},
        // 87381 KB of mips over a 9830 KB budget: two levels go.
        {"RGBA32 4096x4096 over budget", kTexFormatRGBA32, 4096, 4096, 13, 0, 4096, 2, 1024, 1024, 5461},
        {"RGBA32 1024x1024, limit 1", kTexFormatRGBA32, 1024, 1024, 11, 1, 4096, 1, 512, 512, 1365},
        // One stored level larger than the largest texture: only the upload size shrinks.
        {"RGBA32 one 64x32 level, largest side 16", kTexFormatRGBA32, 64, 32, 1, 0, 16, 0, 64, 16, 0},
        {"a limit past the last level", kTexFormatRGBA32, 64, 64, 3, 9, 4096, 2, 16, 16, 1},
        {"a negative limit", kTexFormatRGBA32, 64, 64, 1, -3, 4096, 0, 64, 64, 16},
    };
    for (const Case& c : cases)
    {
        gGraphicsCaps.videoMemoryMB = 32;
        gGraphicsCaps.maxTextureSize = c.maxTextureSize;
        GfxMemoryStats memory;
        memory.backBufferBytes = 8 * 1024 * 1024;
        memory.renderSurfaceBytes = 0;
        // Only offsets are checked: the memory needs no contents.
        const int chainBytes = CalculateImageMipMapSize(c.width, c.height, c.format, c.mipCount);
        const std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(chainBytes)]);

        TextureUploadLevels levels;
        levels.data = data.get();
        levels.width = c.width;
        levels.height = c.height;
        ComputeTextureUploadSize(c.masterLimit, c.format, c.format, c.mipCount, IsCompressedTextureFormat(c.format),
                                 memory, levels);
        EXPECT_EQ(c.expectFirstLevel, levels.firstLevel) << c.name;
        EXPECT_EQ(c.mipCount - 1, levels.lastLevel) << c.name;
        EXPECT_EQ(c.expectWidth, levels.width) << c.name;
        EXPECT_EQ(c.expectUploadWidth, levels.uploadWidth) << c.name;
        EXPECT_EQ(c.expectUploadKB, levels.uploadBytes / 1024) << c.name;
        // The data pointer stands at the first uploaded level of the stored chain.
        EXPECT_EQ(CalculateImageMipMapSize(c.width, c.height, c.format, c.expectFirstLevel),
                  levels.data - data.get())
            << c.name;
    }
}

TEST_F(TextureUploadRulesTest, DecodedLevelsKeepTheRowLengthOfWholeBlocks)
{
    // A 2x2 level: the decoder writes a whole 4x4 block, so its rows are four texels apart.
    uint8_t block[8];
    MakeDXT1Block(block, 0x00f0); // second block row blue
    std::vector<uint8_t> scratch;
    int rowLength = 0;
    ASSERT_TRUE(DecompressTextureToRGBA32(2, 2, kTexFormatDXT1, block, kTexUsageNone, scratch, rowLength));
    EXPECT_EQ(4, rowLength);
    ASSERT_EQ(4u * 4 * 4, scratch.size());
    const uint8_t* secondRow = scratch.data() + rowLength * 4;
    EXPECT_EQ(0, secondRow[0]);
    EXPECT_EQ(255, secondRow[2]);

    // RGBM: colour c under alpha a becomes min(255, c * 8a / 510), alpha 255.
    uint8_t rgbm[16];
    MakeDXT5Block(rgbm, 32, 8, 0x0000, 0x0000); // red under alpha 32
    ASSERT_TRUE(DecompressTextureToRGBA32(4, 4, kTexFormatDXT5, rgbm, kTexUsageLightmapRGBM, scratch, rowLength));
    EXPECT_EQ(255 * 8 * 32 / 510, scratch[0]);
    EXPECT_EQ(255, scratch[3]);
}

TEST_F(TextureUploadRulesTest, AFormatTheDecoderRefusesBecomesOpaqueGreyOfTheSameLayout)
{
    const std::vector<uint8_t> pvrtc(static_cast<size_t>(CalculateImageSize(8, 8, kTexFormatPVRTC_RGB4)), 0x5a);
    std::vector<uint8_t> scratch;
    int rowLength = 0;
    EXPECT_FALSE(
        DecompressTextureToRGBA32(6, 5, kTexFormatPVRTC_RGB4, pvrtc.data(), kTexUsageNone, scratch, rowLength));
    EXPECT_EQ(8, rowLength);
    ASSERT_EQ(8u * 8 * 4, scratch.size());
    for (size_t i = 0; i < scratch.size(); i += 4)
    {
        ASSERT_EQ(128, scratch[i]) << i;
        ASSERT_EQ(255, scratch[i + 3]) << i;
    }
}
} // namespace
