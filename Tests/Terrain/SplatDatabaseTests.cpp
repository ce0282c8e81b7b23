// The texture layers of a terrain: alphamaps kept one per four layers, the resolutions, weights
// round-tripping through the alphamaps, and the base map worked out texel by texel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Terrain/TerrainTestSupport.h"

using namespace terraintest;

namespace
{
class SplatDatabaseTest : public TerrainTest
{
protected:
    // An RGBA32 texture of the given texels (r, g, b, a per texel, rows bottom-up), with or
    // without its mip chain.
    Texture2D& MakeLayerTexture(int width, int height, const std::vector<uint8_t>& rgba, bool mipMaps = false)
    {
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID));
        texture->ResetToDefaults();
        texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        texture->InitTexture(width, height, kTexFormatRGBA32, mipMaps ? kTexture2DInitMipMap : 0, 1);
        std::copy(rgba.begin(), rgba.end(), texture->GetRawImageData(0));
        texture->UpdateImageData();
        m_Textures.push_back(texture);
        return *texture;
    }

    // The asset's layers; the alphamaps it makes are deleted after the test.
    SplatDatabase& MakeSplats()
    {
        TerrainData& data = MakeTerrainData();
        m_Terrains.push_back(&data);
        return data.m_SplatDatabase;
    }

    void TearDown() override
    {
        for (TerrainData* data : m_Terrains)
            for (PPtr<Texture2D>& alphamap : data->m_SplatDatabase.m_AlphaTextures)
                if (Texture2D* texture = alphamap)
                    DeleteObject(texture);
        m_Terrains.clear();
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        m_Textures.clear();
        TerrainTest::TearDown();
    }

    static SplatPrototype Layer(Texture2D* texture, Vector2f tileSize, Vector2f tileOffset = Vector2f(0, 0))
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(texture);
        layer.tileSize = tileSize;
        layer.tileOffset = tileOffset;
        return layer;
    }

    // Base-map texel (x, y) as bytes r, g, b, a.
    static std::vector<int> BaseTexel(SplatDatabase& splats, int x, int y)
    {
        const uint8_t* texel =
            splats.GetBasemap()->GetRawImageData(0) + (static_cast<size_t>(y) * splats.m_BaseMapResolution + x) * 4;
        return {texel[0], texel[1], texel[2], texel[3]};
    }

    std::vector<Texture2D*> m_Textures;
    std::vector<TerrainData*> m_Terrains;
};

TEST_F(SplatDatabaseTest, AlphamapsFollowTheLayersFourToATextureSurplusOnesDestroyed)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetAlphamapResolution(16);
    std::vector<SplatPrototype> layers(4);
    splats.SetSplatPrototypes(layers);
    ASSERT_EQ(splats.GetAlphamapCount(), 1);
    EXPECT_STREQ(splats.GetAlphamapTexture(0)->GetName(), "SplatAlpha 0");
    EXPECT_EQ(splats.GetAlphamapTexture(0)->GetDataWidth(), 16);
    EXPECT_EQ(splats.GetAlphamapTexture(0)->GetTextureFormat(), kTexFormatARGB32);

    layers.resize(5);
    splats.SetSplatPrototypes(layers);
    ASSERT_EQ(splats.GetAlphamapCount(), 2);
    EXPECT_STREQ(splats.GetAlphamapTexture(1)->GetName(), "SplatAlpha 1");
    // The first alphamap weighs layer 0 fully, the others nothing.
    std::vector<float> weights(5);
    splats.GetAlphamaps(3, 7, 1, 1, weights.data());
    EXPECT_EQ(weights, (std::vector<float>{1, 0, 0, 0, 0}));

    const int32_t secondID = splats.m_AlphaTextures[1].GetInstanceID();
    layers.resize(4);
    splats.SetSplatPrototypes(layers);
    EXPECT_EQ(splats.GetAlphamapCount(), 1);
    EXPECT_EQ(static_cast<Texture2D*>(PPtr<Texture2D>(secondID)), nullptr);
}

TEST_F(SplatDatabaseTest, ResolutionsAreClampedAndAlphamapsResizedAndRefilled)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetAlphamapResolution(16);
    splats.SetSplatPrototypes(std::vector<SplatPrototype>(1));
    std::vector<float> painted(16 * 16, 0.0f);
    splats.SetAlphamaps(0, 0, 16, 16, painted.data());

    struct Case
    {
        int asked;
        int alphamap;
        int baseMap;
    };
    for (const Case& c : {Case{5000, 2048, 2048}, Case{3, 16, 16}, Case{-7, 16, 16}, Case{100, 100, 100}})
    {
        SCOPED_TRACE(c.asked);
        if (c.alphamap != 2048)
        {
            splats.SetAlphamapResolution(c.asked);
            EXPECT_EQ(splats.m_AlphamapResolution, c.alphamap);
            EXPECT_EQ(splats.GetAlphamapTexture(0)->GetDataWidth(), c.alphamap);
            // Painted weights are lost: layer 0 is fully weighted again.
            float weight = 0;
            splats.GetAlphamaps(c.alphamap - 1, c.alphamap - 1, 1, 1, &weight);
            EXPECT_EQ(weight, 1.0f);
        }
        splats.SetBaseMapResolution(c.asked);
        EXPECT_EQ(splats.m_BaseMapResolution, c.baseMap);
        EXPECT_EQ(splats.GetBasemap()->GetDataWidth(), c.baseMap);
        EXPECT_TRUE(splats.GetBasemap()->HasMipMap());
    }
    // The largest alphamap resolution, set without allocating 2048² alphamaps.
    splats.SetSplatPrototypes({});
    splats.SetAlphamapResolution(5000);
    EXPECT_EQ(splats.m_AlphamapResolution, 2048);
}

// The loading thread prepares the base map outside the instance-ID map (which the main thread
// reads without its lock); the wake puts exactly that picture in place. A layer texture the loading
// thread cannot reach leaves the base map to the main thread.
TEST_F(SplatDatabaseTest, TheBaseMapIsPreparedOnTheLoadingThreadAndPutInPlaceWhenTheAssetWakes)
{
    const std::vector<uint8_t> checker = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 0, 255};
    Texture2D& layerTexture = MakeLayerTexture(2, 2, checker);
    for (const bool reachable : {true, false})
    {
        SCOPED_TRACE(reachable);
        SplatDatabase& splats = MakeSplats();
        TerrainData& data = *splats.GetOwner();
        splats.SetAlphamapResolution(16);
        splats.m_BaseMapResolution = 32;
        splats.SetSplatPrototypes({Layer(&layerTexture, Vector2f(8, 8)), Layer(&layerTexture, Vector2f(3, 5))});
        std::vector<float> weights(16 * 16 * 2);
        for (int i = 0; i < 16 * 16; ++i)
        {
            weights[i * 2] = (i % 7) / 6.0f;
            weights[i * 2 + 1] = 1.0f - weights[i * 2];
        }
        splats.SetAlphamaps(0, 0, 16, 16, weights.data());
        splats.RecalculateBasemap(true);
        const uint8_t* computed = splats.GetBasemap()->GetRawImageData(0);
        const std::vector<uint8_t> expected(computed, computed + 32 * 32 * 4);
        const int32_t mainThreadBasemap = splats.GetBasemap()->GetInstanceID();
        if (!reachable)
            splats.m_Splats[1].texture = PPtr<Texture2D>(987654321);

        splats.SetBasemapDirty(true);
        // The detail atlas the wake refreshes exists already: the counts below are the base map's.
        data.m_DetailDatabase.RefreshPrototypes();
        const int texturesBefore = Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr);
        std::thread loadingThread([&data]() { data.AwakeOnLoadingThread(); });
        loadingThread.join();
        EXPECT_EQ(reachable, splats.HasPreparedBasemap());
        EXPECT_EQ(!reachable, splats.IsBasemapDirty());
        EXPECT_EQ(texturesBefore, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));
        EXPECT_EQ(mainThreadBasemap, splats.GetBasemap()->GetInstanceID());

        data.AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
        EXPECT_FALSE(splats.HasPreparedBasemap());
        EXPECT_FALSE(splats.IsBasemapDirty());
        ASSERT_NE(nullptr, splats.GetBasemap());
        EXPECT_EQ(13, splats.GetBasemap()->GetHideFlags());
        // One base map at a time: the prepared one replaced the earlier one, else it was redrawn.
        if (reachable)
            EXPECT_EQ(nullptr, FindObjectByInstanceID(mainThreadBasemap));
        else
            EXPECT_EQ(mainThreadBasemap, splats.GetBasemap()->GetInstanceID());
        EXPECT_EQ(texturesBefore, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));
        const uint8_t* woken = splats.GetBasemap()->GetRawImageData(0);
        if (reachable)
            EXPECT_EQ(expected, std::vector<uint8_t>(woken, woken + expected.size()));
        else
            EXPECT_NE(expected, std::vector<uint8_t>(woken, woken + expected.size())) << "the missing layer is white";
    }
}

TEST_F(SplatDatabaseTest, WeightsRoundTripAndDirtyTheBaseMapOnce)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetAlphamapResolution(16);
    splats.SetSplatPrototypes(std::vector<SplatPrototype>(6));
    EXPECT_FALSE(splats.RecalculateBasemapIfDirty());

    const int width = 3, height = 2, layers = 6;
    std::vector<float> in(width * height * layers);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>((i * 37) % 256) / 255.0f;
    splats.SetAlphamaps(5, 9, width, height, in.data());
    EXPECT_TRUE(splats.RecalculateBasemapIfDirty());
    EXPECT_FALSE(splats.RecalculateBasemapIfDirty());

    std::vector<float> out(in.size(), -1.0f);
    splats.GetAlphamaps(5, 9, width, height, out.data());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], in[i], 1e-6f) << i;
    // Channels beyond the last layer are zero.
    const uint8_t* second = splats.GetAlphamapTexture(1)->GetRawImageData(0) + (9 * 16 + 5) * 4;
    EXPECT_EQ(second[0], 0); // alpha of ARGB32 = layer 7
    EXPECT_EQ(second[3], 0); // blue = layer 6
}

TEST_F(SplatDatabaseTest, NoLayersGiveAWhiteBaseMap)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetBaseMapResolution(16);
    for (int y : {0, 7, 15})
        for (int x : {0, 9, 15})
            EXPECT_EQ(BaseTexel(splats, x, y), (std::vector<int>{255, 255, 255, 255}));
}

// A 2 x 2 layer texture walked over a 4 x 4 base map of a 128 x 96 terrain tiled twice each way:
// each base texel takes texel ((x + shiftX) % 2, (y + shiftY) % 2), the shift coming from the
// tile offset (a quarter tile along x is half a texel ahead from the half-texel start, a half
// tile along z one texel). A second layer without texture is white.
TEST_F(SplatDatabaseTest, TinyBaseMapEqualsTheTexelsWorkedOutByHand)
{
    SplatDatabase& splats = MakeSplats();
    const std::vector<uint8_t> texels = {200, 100, 50, 255, 10, 20, 30, 255, 255, 0, 128, 255, 0, 255, 1, 255};
    Texture2D& texture = MakeLayerTexture(2, 2, texels);
    splats.SetAlphamapResolution(16);
    splats.m_BaseMapResolution = 4;

    struct Case
    {
        Vector2f offset;
        int shiftX;
        int shiftY;
    };
    {
        LogCapture log;
        splats.SetSplatPrototypes({Layer(&texture, Vector2f(64, 48))});
        EXPECT_TRUE(log.GetMessages().empty());
    }
    // Layer 0 weighs 255: each channel c becomes c * 255 >> 8.
    const int fullWeight[4][3] = {{199, 99, 49}, {9, 19, 29}, {254, 0, 127}, {0, 254, 0}};
    for (const Case& c : {Case{Vector2f(0, 0), 0, 0}, Case{Vector2f(16, 24), 1, 1}, Case{Vector2f(-32, 0), 1, 0}})
    {
        SCOPED_TRACE(c.offset.x);
        splats.SetSplatPrototypes({Layer(&texture, Vector2f(64, 48), c.offset)});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const int* expected = fullWeight[((y + c.shiftY) % 2) * 2 + (x + c.shiftX) % 2];
                EXPECT_EQ(BaseTexel(splats, x, y), (std::vector<int>{expected[0], expected[1], expected[2], 0}))
                    << x << "," << y;
            }
    }

    // Weights 128 and 127, the second layer missing (white): 200 * 128 >> 8 = 100, plus
    // 255 * 127 >> 8 = 126.
    LogCapture log;
    splats.SetSplatPrototypes({Layer(&texture, Vector2f(64, 48)), Layer(nullptr, Vector2f(64, 48))});
    std::vector<float> weights(16 * 16 * 2);
    for (size_t i = 0; i < weights.size(); i += 2)
    {
        weights[i] = 128 / 255.0f;
        weights[i + 1] = 127 / 255.0f;
    }
    splats.SetAlphamaps(0, 0, 16, 16, weights.data());
    EXPECT_TRUE(splats.RecalculateBasemapIfDirty());
    EXPECT_EQ(BaseTexel(splats, 0, 0), (std::vector<int>{226, 176, 151, 0}));
    EXPECT_EQ(BaseTexel(splats, 3, 2), (std::vector<int>{131, 136, 141, 0}));
    EXPECT_EQ(BaseTexel(splats, 2, 1), (std::vector<int>{253, 126, 190, 0}));
    bool named = false;
    for (const std::string& message : log.GetMessages())
        named = named || message.find("Terrain splat 1 is null.") != std::string::npos;
    EXPECT_TRUE(named);
}

// Layers whose tiling cannot be walked, or whose texture is too small for one tile's share of
// the base map, count as missing: white times their weight, with the error.
TEST_F(SplatDatabaseTest, UnwalkableLayersCountAsMissing)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetAlphamapResolution(16);
    splats.SetBaseMapResolution(16);
    Texture2D& black = MakeLayerTexture(2, 2, std::vector<uint8_t>(16, 0));
    const float inf = INFINITY;
    struct Case
    {
        const char* name;
        SplatPrototype layer;
    };
    const Case cases[] = {
        {"zero tile", Layer(&black, Vector2f(0, 15))},
        {"nan tile", Layer(&black, Vector2f(NAN, 15))},
        {"infinite tile", Layer(&black, Vector2f(15, inf))},
        {"infinite offset", Layer(&black, Vector2f(15, 15), Vector2f(inf, 0))},
        // 128 / 1000 tiles: each tile spans 125 base texels, more than the texture's 4 texels.
        {"tiny texture", Layer(&black, Vector2f(1000, 1000))},
        {"tiny tile", Layer(&black, Vector2f(1e-30f, 1e-30f))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        splats.SetSplatPrototypes({c.layer});
        EXPECT_EQ(BaseTexel(splats, 5, 11), (std::vector<int>{254, 254, 254, 0}));
        ASSERT_FALSE(log.GetMessages().empty());
        EXPECT_NE(log.GetMessages()[0].find("Terrain splat 0 is null."), std::string::npos);
    }
}

// An alphamap stored at another size than the resolution is read at its own size, scaled.
TEST_F(SplatDatabaseTest, AlphamapOfAnotherSizeIsReadScaled)
{
    SplatDatabase& splats = MakeSplats();
    splats.SetAlphamapResolution(32);
    std::vector<uint8_t> redTexels, blueTexels;
    for (int i = 0; i < 16; ++i)
    {
        redTexels.insert(redTexels.end(), {255, 0, 0, 255});
        blueTexels.insert(blueTexels.end(), {0, 0, 255, 255});
    }
    Texture2D& red = MakeLayerTexture(4, 4, redTexels);
    Texture2D& blue = MakeLayerTexture(4, 4, blueTexels);
    splats.SetSplatPrototypes({Layer(&red, Vector2f(15, 15)), Layer(&blue, Vector2f(15, 15))});
    // A 2 x 2 alphamap: left column layer 0, right column layer 1.
    Texture2D* alphamap = splats.GetAlphamapTexture(0);
    alphamap->Resize(2, 2, kTexFormatARGB32, true);
    const uint8_t argb[4][4] = {{0, 255, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    std::copy(&argb[0][0], &argb[0][0] + 16, alphamap->GetRawImageData(0));
    splats.SetBaseMapResolution(16);
    EXPECT_EQ(BaseTexel(splats, 0, 0), (std::vector<int>{254, 0, 0, 0}));
    EXPECT_EQ(BaseTexel(splats, 7, 15), (std::vector<int>{254, 0, 0, 0}));
    EXPECT_EQ(BaseTexel(splats, 8, 0), (std::vector<int>{0, 0, 254, 0}));
    EXPECT_EQ(BaseTexel(splats, 15, 15), (std::vector<int>{0, 0, 254, 0}));
}

// On a larger fixture the integer walk follows a float point-sampling of the same texels and
// weights: each layer's blend truncates (c * w >> 8), so the mean difference stays below one unit
// per layer, and hardly any texel differs by more than that truncation (a wrong texel would).
TEST_F(SplatDatabaseTest, BaseMapFollowsAFloatPointSampling)
{
    SplatDatabase& splats = MakeSplats();
    TerrainData& data = *splats.GetOwner();
    const int size = 32;
    std::vector<Texture2D*> textures;
    for (int layer = 0; layer < 3; ++layer)
    {
        std::vector<uint8_t> rgba(size * size * 4);
        for (int i = 0; i < size * size; ++i)
        {
            rgba[i * 4 + 0] = static_cast<uint8_t>((i * 7 + layer * 50) % 256);
            rgba[i * 4 + 1] = static_cast<uint8_t>((i / size * 8 + layer * 30) % 256);
            rgba[i * 4 + 2] = static_cast<uint8_t>((i % size * 8 + layer * 90) % 256);
            rgba[i * 4 + 3] = 255;
        }
        textures.push_back(&MakeLayerTexture(size, size, rgba));
    }
    // Two tiles each way over 128 x 96, odd offsets.
    const std::vector<SplatPrototype> layers = {Layer(textures[0], Vector2f(64, 48), Vector2f(5, 7)),
                                                Layer(textures[1], Vector2f(64, 48), Vector2f(-11, 3)),
                                                Layer(textures[2], Vector2f(64, 48), Vector2f(29, -13))};
    const int resolution = 64;
    splats.SetAlphamapResolution(16);
    splats.m_BaseMapResolution = resolution;
    splats.SetSplatPrototypes(layers);
    std::vector<float> weights(16 * 16 * 3);
    for (int i = 0; i < 16 * 16; ++i)
    {
        const int a = (i * 13) % 200;
        const int b = (i * 5) % (255 - a);
        weights[i * 3 + 0] = a / 255.0f;
        weights[i * 3 + 1] = b / 255.0f;
        weights[i * 3 + 2] = (255 - a - b) / 255.0f;
    }
    splats.SetAlphamaps(0, 0, 16, 16, weights.data());
    splats.RecalculateBasemap(false);

    const Vector3f terrain = data.m_Heightmap.GetSize();
    double difference = 0;
    int farOff = 0;
    for (int y = 0; y < resolution; ++y)
        for (int x = 0; x < resolution; ++x)
        {
            const std::vector<int> texel = BaseTexel(splats, x, y);
            const int alpha = (y * 16 / resolution) * 16 + x * 16 / resolution;
            for (int channel = 0; channel < 3; ++channel)
            {
                double expected = 0;
                for (int i = 0; i < 3; ++i)
                {
                    const double tilesX = terrain.x / layers[i].tileSize.x;
                    const double tilesZ = terrain.z / layers[i].tileSize.y;
                    // Texel centres, in texels of the layer texture, wrapped.
                    const double u = ((x + 0.5) * tilesX / resolution + tilesX * layers[i].tileOffset.x / terrain.x) * size;
                    const double v = ((y + 0.5) * tilesZ / resolution + tilesZ * layers[i].tileOffset.y / terrain.z) * size;
                    const int tu = ((static_cast<int>(std::floor(u)) % size) + size) % size;
                    const int tv = ((static_cast<int>(std::floor(v)) % size) + size) % size;
                    const uint8_t* source = textures[i]->GetRawImageData(0) + (tv * size + tu) * 4;
                    expected += source[channel] * std::round(weights[alpha * 3 + i] * 255) / 255.0;
                }
                difference += std::fabs(expected - texel[channel]);
                farOff += std::fabs(expected - texel[channel]) > 4.0 ? 1 : 0;
            }
        }
    EXPECT_LT(difference / (resolution * resolution * 3), 3.0);
    EXPECT_LT(farOff, resolution * resolution * 3 / 50);
}
} // namespace
