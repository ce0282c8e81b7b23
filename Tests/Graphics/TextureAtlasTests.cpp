// The texture atlas packer: block copies of DXT sources level by level, the format each mix of
// sources gets, shrinking to the maximum size, shared and empty slots, and sources without area.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/TextureObjectTest.h"

namespace
{
// The fixture builds sources whose bytes are known and finds atlas blocks by texel position.
// Textures come from NewTexture2D, so the base TearDown deletes them and tests hold plain
// references.
class TextureAtlasTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it saves gGraphicsCaps, which TearDown restores. Setting
        // the limit before it would save 4096 too and carry it into later tests.
        TextureObjectTest::SetUp();
        gGraphicsCaps.maxTextureSize = 4096;
    }

    // A texture without pixels, since InitTexture is not called. It serves as the atlas to fill
    // and as a source without area.
    Texture2D& MakeEmpty()
    {
        return NewTexture2D();
    }

    // Every byte of level l of the texture is seed + l.
    Texture2D& Make(int size, int format, bool mipMaps, uint8_t seed)
    {
        Texture2D& texture = MakeEmpty();
        // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_TRUE(texture.InitTexture(size, size, format, mipMaps ? kTexture2DInitMipMap : 0, 1));
        for (int level = 0; level < texture.CountMipmaps(); ++level)
        {
            const int side = std::max(size >> level, 1);
            // Levels lie one after another, so each fill starts at the summed size of the levels
            // before it. For 64 x 64 DXT1, level 0 takes 2048 bytes and level 1 fills the 512
            // after them.
            std::memset(texture.GetRawImageData(0) + CalculateImageMipMapSize(size, size, format, level),
                        seed + level, CalculateImageSize(side, side, format));
        }
        return texture;
    }

    // The block at texel (x, y) of level `level` of a DXT atlas.
    static const uint8_t* BlockAt(Texture2D& atlas, int level, int x, int y)
    {
        const int format = atlas.GetTextureFormat();
        // Even the smallest levels store one whole block, so the width is held at 4 to keep at
        // least one block per row.
        const int width = std::max(atlas.GetDataWidth() >> level, 4);
        const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
        // The level's offset plus the block's index in row order. In a 128 x 128 DXT1 atlas, level
        // 1 starts at byte 8192 and has 16 blocks per row, so texel (32, 4) is block 24, 192 bytes
        // further on.
        return atlas.GetRawImageData(0) +
               CalculateImageMipMapSize(atlas.GetDataWidth(), atlas.GetDataHeight(), format, level) +
               ((y / 4) * (width / 4) + x / 4) * blockBytes;
    }

private:
};

TEST_F(TextureAtlasTest, FourDXT1SourcesAreCopiedBlockForBlockAtEveryLevel)
{
    // Seeds lie 0x10 apart while the seven levels add at most 6, so a byte tells both its source
    // and its level.
    Texture2D* sources[4] = {&Make(64, kTexFormatDXT1, true, 0x10), &Make(64, kTexFormatDXT1, true, 0x20),
                             &Make(64, kTexFormatDXT1, true, 0x30), &Make(64, kTexFormatDXT1, true, 0x40)};
    Texture2D& atlas = MakeEmpty();
    Rectf rectangles[4];
    // The last argument stays false so that the atlas keeps its image data, which BlockAt reads.
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 2048, 4, sources, rectangles, 0, true, false));
    EXPECT_EQ(128, atlas.GetDataWidth());
    EXPECT_EQ(128, atlas.GetDataHeight());
    EXPECT_EQ(kTexFormatDXT1, atlas.GetTextureFormat());
    EXPECT_TRUE(atlas.HasMipMap());
    EXPECT_TRUE(atlas.IsUploaded());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(0.5f, rectangles[i].width) << i;
        EXPECT_FLOAT_EQ(0.5f, rectangles[i].height) << i;
        const int x = static_cast<int>(rectangles[i].x * 128);
        const int y = static_cast<int>(rectangles[i].y * 128);
        // Cells on 64 texel boundaries keep their corners on whole blocks down to level 4, where
        // 64 becomes 4.
        EXPECT_EQ(0, x % 64) << i;
        EXPECT_EQ(0, y % 64) << i;
        // Down to 4 x 4 texels (level 4) the cell holds the source's blocks unchanged.
        for (int level = 0; level <= 4; ++level)
        {
            // The cell side at this level, 64 down to 4. One level further the whole atlas is 4 x
            // 4, a single block that four sources would have to share.
            const int side = 64 >> level;
            for (int by = 0; by < side; by += 4)
            {
                for (int bx = 0; bx < side; bx += 4)
                {
                    const uint8_t* block = BlockAt(atlas, level, (x >> level) + bx, (y >> level) + by);
                    for (int b = 0; b < 8; ++b)
                        ASSERT_EQ(0x10 * (i + 1) + level, block[b]) << "source " << i << " level " << level;
                }
            }
        }
    }
    // Every cell is half the atlas wide and high and aligned to 64, so different corners are
    // enough to show that no two cells overlap.
    const Rectf quarters[4] = {rectangles[0], rectangles[1], rectangles[2], rectangles[3]};
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE(quarters[a].x == quarters[b].x && quarters[a].y == quarters[b].y) << a << " and " << b;
}

TEST_F(TextureAtlasTest, OneDXT5SourceMakesADXT5AtlasWithConvertedBlocks)
{
    Texture2D* sources[2] = {&Make(16, kTexFormatDXT1, false, 0x21), &Make(16, kTexFormatDXT5, false, 0x52)};
    Texture2D& atlas = MakeEmpty();
    Rectf rectangles[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 2048, 2, sources, rectangles, 0, false, false));
    ASSERT_EQ(kTexFormatDXT5, atlas.GetTextureFormat());
    const uint8_t* converted =
        BlockAt(atlas, 0, static_cast<int>(rectangles[0].x * atlas.GetDataWidth()),
                static_cast<int>(rectangles[0].y * atlas.GetDataHeight()));
    // A DXT5 block holds 8 bytes of alpha, then 8 of colour. With every alpha byte 0xFF both
    // endpoints are 255 and each index is 7, which decodes to 255.
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(0xFF, converted[b]) << "opaque alpha half";
    // The colour half has the size of a DXT1 block, so the source's bytes are expected there
    // unchanged.
    for (int b = 8; b < 16; ++b)
        EXPECT_EQ(0x21, converted[b]) << "the DXT1 block";
    const uint8_t* copied = BlockAt(atlas, 0, static_cast<int>(rectangles[1].x * atlas.GetDataWidth()),
                                    static_cast<int>(rectangles[1].y * atlas.GetDataHeight()));
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(0x52, copied[b]);
}

TEST_F(TextureAtlasTest, MixedSourcesMakeAnARGB32Atlas)
{
    Texture2D& dxt = Make(16, kTexFormatDXT1, true, 0);
    Texture2D& dxtNoMips = Make(16, kTexFormatDXT1, false, 0);
    Texture2D& pixels = Make(16, kTexFormatRGBA32, false, 0x80);
    Texture2D& large = Make(64, kTexFormatDXT1, false, 0);
    // Each row changes one condition. The last asks for mip maps from sources that all lack them
    // and still expects DXT1, so it is disagreement between sources that leads to ARGB32.
    const struct
    {
        const char* what;
        std::vector<Texture2D*> sources;
        int maximum;
        int format;
    } cases[] = {
        {"an uncompressed source", {&dxtNoMips, &pixels}, 2048, kTexFormatARGB32},
        {"mip maps on some sources only", {&dxt, &dxtNoMips}, 2048, kTexFormatARGB32},
        {"a source above the maximum", {&large}, 32, kTexFormatARGB32},
        {"DXT1 alone", {&dxtNoMips, &large}, 2048, kTexFormatDXT1},
    };
    for (const auto& c : cases)
    {
        Texture2D& atlas = MakeEmpty();
        std::vector<Rectf> rectangles(c.sources.size());
        ASSERT_TRUE(PackTexturesIntoAtlas(atlas, c.maximum, static_cast<int>(c.sources.size()), c.sources.data(),
                                          rectangles.data(), 0, true, false))
            << c.what;
        EXPECT_EQ(c.format, atlas.GetTextureFormat()) << c.what;
        // In the row with maximum 32 the 64 texel source has to shrink for this to hold.
        EXPECT_LE(atlas.GetDataWidth(), std::max(c.maximum, 8)) << c.what;
    }

    // The RGBA32 source's pixels land in its cell; the atlas stays readable unless asked.
    Texture2D& atlas = MakeEmpty();
    Texture2D* sources[1] = {&pixels};
    Rectf rectangle;
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 2048, 1, sources, &rectangle, 0, true, false));
    // All source bytes are 0x80, so each channel reads about 0.502 whatever the channel order. The
    // tolerance of 0.01 allows a rounding step of 1/255.
    const ColorRGBAf c = atlas.GetPixel(0, 3, 3);
    EXPECT_NEAR(0x80 / 255.0f, c.r, 0.01f);
    EXPECT_NEAR(0x80 / 255.0f, c.a, 0.01f);
    Texture2D& unreadable = MakeEmpty();
    // The same call with the last argument true gives up the readable copy of the pixels.
    ASSERT_TRUE(PackTexturesIntoAtlas(unreadable, 2048, 1, sources, &rectangle, 0, true, true));
    EXPECT_FALSE(unreadable.IsReadable());
    EXPECT_FALSE(unreadable.HasImageData());
}

TEST_F(TextureAtlasTest, RepeatedSourcesShareARectangleAndNullOnesGetNone)
{
    Texture2D& a = Make(32, kTexFormatRGBA32, false, 1);
    Texture2D& b = Make(16, kTexFormatRGBA32, false, 2);
    Texture2D* sources[5] = {&a, nullptr, &b, &a, nullptr};
    Rectf rectangles[5];
    Texture2D& atlas = MakeEmpty();
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 2048, 5, sources, rectangles, 2, true, false));
    // Compared exactly, without tolerance, because both slots name the same texture and must
    // receive the same rectangle.
    EXPECT_EQ(rectangles[0].x, rectangles[3].x);
    EXPECT_EQ(rectangles[0].y, rectangles[3].y);
    EXPECT_EQ(rectangles[0].width, rectangles[3].width);
    // The width covers just the 32 source texels, even with 2 as the sixth argument where other
    // tests pass 0.
    EXPECT_FLOAT_EQ(32.0f / atlas.GetDataWidth(), rectangles[0].width);
    // Null slots keep their index, so rectangles still line up with sources.
    for (int empty : {1, 4})
    {
        EXPECT_EQ(0.0f, rectangles[empty].x);
        EXPECT_EQ(0.0f, rectangles[empty].width);
        EXPECT_EQ(0.0f, rectangles[empty].height);
    }

    Texture2D* none[3] = {nullptr, nullptr, nullptr};
    // Filled with ones beforehand, so the zeros checked below must have been written by the call.
    Rectf noRectangles[3] = {Rectf(1, 1, 1, 1), Rectf(1, 1, 1, 1), Rectf(1, 1, 1, 1)};
    Texture2D& untouched = MakeEmpty();
    // With nothing to pack the call still succeeds, and the atlas gets no image data.
    EXPECT_TRUE(PackTexturesIntoAtlas(untouched, 2048, 3, none, noRectangles, 0, false, false));
    EXPECT_FALSE(untouched.HasImageData());
    for (const Rectf& r : noRectangles)
        EXPECT_EQ(0.0f, r.width + r.height + r.x + r.y);
}

TEST_F(TextureAtlasTest, SourcesWithoutAreaPackIntoAOneByOneAtlas)
{
    // Textures that were never given pixels have no area: the atlas side is not divided by zero.
    Texture2D* sources[2] = {&MakeEmpty(), &MakeEmpty()};
    Rectf rectangles[2];
    Texture2D& atlas = MakeEmpty();
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 2048, 2, sources, rectangles, 0, true, false));
    // Unlike the case where all sources are null, the atlas does get a size here, though each
    // rectangle stays empty.
    EXPECT_EQ(1, atlas.GetDataWidth());
    EXPECT_EQ(1, atlas.GetDataHeight());
    EXPECT_EQ(0.0f, rectangles[0].width);
}
} // namespace
