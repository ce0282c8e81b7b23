// The kept vertices of unchanged dynamic batches, on the null device: a batch is kept the second
// time it is drawn alike and handed out after; any bit of difference in a member, the channels or
// the primitive kind is another batch; the least recently drawn go when there are too many.

#include "Runtime/GfxDevice/BatchVertexCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

namespace
{
using gfxdevicetest::CaptureConsole;
using gfxdevicetest::ScopedCaps;

class BatchVertexCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopServices();
        CaptureConsole([this] { m_Device.reset(CreateNullGfxDevice()); });
        SetGfxDevice(m_Device.get());
    }
    void TearDown() override
    {
        m_Device.reset();
        SetGfxDevice(nullptr);
        ResetPlayerLoopServices();
    }

    // A batch of `members` objects of one mesh, each moved along x by its place.
    static BatchVertexKey Key(int members, float shift = 0.0f)
    {
        BatchVertexKey key;
        key.channels = kVertexChannelMaskVertex;
        for (int i = 0; i < members; ++i)
        {
            BatchVertexKeyItem item;
            item.matrix.SetTranslate(Vector3f(static_cast<float>(i) + shift, 0, 0));
            item.mesh = &s_Mesh;
            item.meshStamp = 7;
            item.transformType = 1;
            key.items.push_back(item);
        }
        return key;
    }

    void Remember(BatchVertexCache& cache, const BatchVertexKey& key)
    {
        cache.Remember(key, reinterpret_cast<const uint8_t*>(m_Vertices.data()), 3, m_Indices.data(), 3);
    }

    static int s_Mesh;
    ScopedCaps m_Caps;
    std::unique_ptr<GfxDevice> m_Device;
    std::vector<float> m_Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint16_t> m_Indices = {0, 1, 2};
};
int BatchVertexCacheTest::s_Mesh = 0;

TEST_F(BatchVertexCacheTest, ABatchIsKeptTheSecondTimeItIsDrawnAlikeAndHandedOutAfter)
{
    BatchVertexCache& cache = GetBatchVertexCache(*m_Device);
    const BatchVertexKey key = Key(2);
    BatchVertexCache::KeptBatch kept;
    EXPECT_FALSE(cache.Find(key, kept));
    Remember(cache, key);
    EXPECT_FALSE(cache.Find(key, kept));
    EXPECT_EQ(0u, cache.GetKeptBufferCount());
    Remember(cache, key);
    ASSERT_TRUE(cache.Find(key, kept));
    ASSERT_NE(nullptr, kept.buffer);
    EXPECT_EQ(3u, kept.vertexCount);
    EXPECT_EQ(3u, kept.indexCount);
    EXPECT_EQ(3u * 12u + 3u * 2u, cache.GetKeptBytes());

    cache.Release();
    EXPECT_EQ(0u, cache.GetBatchCount());
    EXPECT_EQ(0u, cache.GetKeptBytes());
    EXPECT_FALSE(cache.Find(key, kept));
}

TEST_F(BatchVertexCacheTest, AnyDifferenceMakesAnotherBatch)
{
    BatchVertexCache& cache = GetBatchVertexCache(*m_Device);
    const BatchVertexKey key = Key(3);
    Remember(cache, key);
    Remember(cache, key);

    std::vector<BatchVertexKey> others(6, key);
    others[0].items[1].matrix.m_Data[12] = std::nextafter(others[0].items[1].matrix.m_Data[12], 2.0f);
    others[1].items[2].meshStamp = 8;
    others[2].items[0].subMeshIndex = 1;
    others[3].channels |= kVertexChannelMaskNormal;
    others[4].strip = true;
    others[5].items.pop_back();
    for (size_t i = 0; i < others.size(); ++i)
    {
        BatchVertexCache::KeptBatch kept;
        EXPECT_FALSE(cache.Find(others[i], kept)) << i;
    }
    BatchVertexCache::KeptBatch kept;
    EXPECT_TRUE(cache.Find(key, kept));
}

TEST_F(BatchVertexCacheTest, TheLeastRecentlyDrawnGoWhenThereAreTooMany)
{
    BatchVertexCache& cache = GetBatchVertexCache(*m_Device);
    const BatchVertexKey kept = Key(2, 0.5f);
    Remember(cache, kept);
    Remember(cache, kept);
    // Batches that change every frame come and go; the one drawn every frame stays.
    for (size_t i = 0; i < 3 * BatchVertexCache::kMaxBatches; ++i)
    {
        BatchVertexCache::KeptBatch found;
        EXPECT_TRUE(cache.Find(kept, found)) << i;
        Remember(cache, Key(2, 1000.0f + static_cast<float>(i)));
        ASSERT_LE(cache.GetBatchCount(), BatchVertexCache::kMaxBatches);
    }
    EXPECT_EQ(1u, cache.GetKeptBufferCount());
}
} // namespace
