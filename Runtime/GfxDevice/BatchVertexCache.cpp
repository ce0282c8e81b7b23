/*
 * Keeps vertex buffers for batches that come back with an equal key, so repeated geometry need not
 * be uploaded again. Callers ask Find first and pass the data to Remember: the first sighting
 * stores only the key, and a later one builds the buffer, so one-off batches cost no video memory.
 * A use counter orders the entries for trimming, and a byte total limits the buffers. One cache
 * exists at a time, bound to one device.
 */
#include "Runtime/GfxDevice/BatchVertexCache.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

void BatchVertexKey::Clear()
{
    items.clear();
    channels = 0;
    strip = false;
}

uint64_t BatchVertexKey::Hash() const
{
    // FNV-1a over 64-bit words: the items are plain bytes without padding.
    uint64_t hash = 1469598103934665603ull ^ (static_cast<uint64_t>(channels) << 1 | (strip ? 1u : 0u));
    const size_t bytes = items.size() * sizeof(BatchVertexKeyItem);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(items.data());
    for (size_t offset = 0; offset + 8 <= bytes; offset += 8)
    {
        uint64_t word;
        std::memcpy(&word, data + offset, sizeof(word));
        hash = (hash ^ word) * 1099511628211ull;
    }
    return hash ^ items.size();
}

bool BatchVertexKey::operator==(const BatchVertexKey& other) const
{
    return channels == other.channels && strip == other.strip && items.size() == other.items.size() &&
           (items.empty() ||
            std::memcmp(items.data(), other.items.data(), items.size() * sizeof(BatchVertexKeyItem)) == 0);
}

BatchVertexCache::BatchVertexCache(GfxDevice& device) : m_Device(device)
{
}

BatchVertexCache::~BatchVertexCache() = default;

// Returns true only when a buffer exists. A known key without one still has its use renewed, which
// protects it from Trim until Remember can build the buffer.
bool BatchVertexCache::Find(const BatchVertexKey& key, KeptBatch& outBatch)
{
    auto found = m_Batches.find(key.Hash());
    if (found == m_Batches.end() || !(found->second.key == key))
        return false;
    Batch& batch = found->second;
    batch.lastUse = ++m_Clock;
    if (batch.buffer == nullptr)
        return false;
    outBatch.buffer = batch.buffer;
    outBatch.vertexCount = batch.vertexCount;
    outBatch.indexCount = static_cast<uint32_t>(batch.indices.size());
    return true;
}

void BatchVertexCache::Remember(const BatchVertexKey& key, const uint8_t* vertices, uint32_t vertexCount,
                                const uint16_t* indices, uint32_t indexCount)
{
    const uint64_t hash = key.Hash();
    auto found = m_Batches.find(hash);
    if (found == m_Batches.end() || !(found->second.key == key))
    {
        // Seen for the first time (or it displaces another batch of the same hash): the key only.
        Batch& batch = m_Batches[hash];
        // The displaced batch's buffer and bytes must go before the key is overwritten, or the new
        // key would find the old geometry.
        DropBuffer(batch);
        batch.key = key;
        batch.lastUse = ++m_Clock;
        Trim();
        return;
    }
    Batch& batch = found->second;
    batch.lastUse = ++m_Clock;
    if (batch.buffer != nullptr || vertices == nullptr || indices == nullptr || vertexCount == 0 || indexCount == 0)
        return;
    const uint32_t stride = GetVertexChannelsStride(key.channels);
    const size_t bytes = static_cast<size_t>(vertexCount) * stride + static_cast<size_t>(indexCount) * 2u;
    // Over the budget the entry stays key-only and is tried again at the next call. Four vertices
    // of 24 bytes with six indices count 4 * 24 + 6 * 2 = 108 bytes.
    if (m_KeptBytes + bytes > kMaxBytes)
        return;
    VBO* buffer = m_Device.CreateVBO();
    if (buffer == nullptr)
        return;
    // A device that draws from memory keeps its own copy of the vertices, never the streamed ones.
    buffer->SetHoldsOwnCopy(true);
    // The indices are copied first because the index data below points into this vector, and Find
    // takes the index count from its size.
    batch.indices.assign(indices, indices + indexCount);
    buffer->UpdateVertexData(MakeInterleavedStreamData(const_cast<uint8_t*>(vertices), key.channels, vertexCount));
    IndexBufferData indexData;
    indexData.indices = batch.indices.data();
    indexData.count = indexCount;
    indexData.stride = 2;
    buffer->UpdateIndexData(indexData);
    batch.buffer = buffer;
    batch.vertexCount = vertexCount;
    batch.bytes = bytes;
    m_KeptBytes += bytes;
}

void BatchVertexCache::Release()
{
    for (auto& entry : m_Batches)
        DropBuffer(entry.second);
    m_Batches.clear();
    m_KeptBytes = 0;
}

size_t BatchVertexCache::GetKeptBufferCount() const
{
    size_t count = 0;
    for (const auto& entry : m_Batches)
        count += entry.second.buffer != nullptr ? 1 : 0;
    return count;
}

// Returns an entry to the key-only state. Zeroing its bytes after the subtraction keeps a second
// call from subtracting them again.
void BatchVertexCache::DropBuffer(Batch& batch)
{
    if (batch.buffer != nullptr)
    {
        m_Device.DeleteVBO(batch.buffer);
        batch.buffer = nullptr;
    }
    m_KeptBytes -= batch.bytes;
    batch.bytes = 0;
    batch.vertexCount = 0;
    batch.indices.clear();
}

void BatchVertexCache::Trim()
{
    if (m_Batches.size() <= kMaxBatches)
        return;
    std::vector<uint64_t> uses;
    uses.reserve(m_Batches.size());
    for (const auto& entry : m_Batches)
        uses.push_back(entry.second.lastUse);
    std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
    // Drops the entries used before the median: uses 1 to 5 give a median of 3, so 1 and 2 go. The
    // entry just added has the highest count and survives.
    const uint64_t keepFrom = uses[uses.size() / 2];
    for (auto it = m_Batches.begin(); it != m_Batches.end();)
    {
        if (it->second.lastUse < keepFrom)
        {
            DropBuffer(it->second);
            it = m_Batches.erase(it);
        }
        else
            ++it;
    }
}

namespace
{
// Never destroyed at exit: a device still alive then keeps its buffers, as it keeps its meshes'.
BatchVertexCache* s_Cache = nullptr;
} // namespace

// A different device replaces the cache. Release must come before delete, since the destructor
// does not hand the buffers back, and it goes through the old device, which must still exist.
BatchVertexCache& GetBatchVertexCache(GfxDevice& device)
{
    if (s_Cache != nullptr && &s_Cache->GetDevice() != &device)
    {
        s_Cache->Release();
        delete s_Cache;
        s_Cache = nullptr;
    }
    if (s_Cache == nullptr)
        s_Cache = new BatchVertexCache(device);
    return *s_Cache;
}

// To be called while the device is still alive; a device that does not own the current cache
// changes nothing.
void ReleaseBatchVertexCache(GfxDevice& device)
{
    if (s_Cache == nullptr || &s_Cache->GetDevice() != &device)
        return;
    s_Cache->Release();
    delete s_Cache;
    s_Cache = nullptr;
}
