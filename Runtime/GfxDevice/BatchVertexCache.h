#pragma once

// Keeps the vertices of dynamic batches that come back unchanged. A dynamic batch transforms its
// objects' vertices into world space on the CPU and streams them to the device every frame; when
// the same objects, with the same meshes, sub-meshes and world matrices to the bit, make up a
// batch again, the result would be the same bytes. The second time a batch is drawn alike, its
// vertices and indices are copied into a vertex buffer of its own, and from then on that buffer
// is drawn as it is: nothing is transformed or streamed for geometry that does not move. A batch
// that changes (a member moved, its mesh was re-uploaded) is streamed as before and costs only its
// key.
//
// One cache serves the current device, whose buffers it holds; each device releases it when it
// goes (ReleaseBatchVertexCache), and a cache asked for by another device first releases the
// buffers of the one before. The cache keeps at most kMaxBatches batches (the least recently drawn go first) and kMaxBytes of vertices
// and indices. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;
class VBO;

// One member of a batch as it decides the batch's vertices. Compared byte for byte: no padding.
struct BatchVertexKeyItem
{
    Matrix4x4f matrix;
    const void* mesh = nullptr;
    // Changes whenever the mesh's data reaches the device anew (Mesh::GetUploadStamp).
    uint64_t meshStamp = 0;
    int32_t subMeshIndex = 0;
    uint32_t transformType = 0;
};
static_assert(sizeof(BatchVertexKeyItem) == sizeof(Matrix4x4f) + 24, "batch key items are compared as bytes");

// A whole batch: its members in drawing order, the channels written and the primitive kind.
struct BatchVertexKey
{
    std::vector<BatchVertexKeyItem> items;
    uint32_t channels = 0;
    bool strip = false;

    void Clear();
    uint64_t Hash() const;
    bool operator==(const BatchVertexKey& other) const;
};

class BatchVertexCache
{
public:
    static constexpr size_t kMaxBatches = 256;
    static constexpr size_t kMaxBytes = 8u << 20;

    explicit BatchVertexCache(GfxDevice& device);
    // Release must have run: only the device can delete the buffers.
    ~BatchVertexCache();
    BatchVertexCache(const BatchVertexCache&) = delete;
    BatchVertexCache& operator=(const BatchVertexCache&) = delete;

    // A batch kept in a buffer of its own.
    struct KeptBatch
    {
        VBO* buffer = nullptr;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
    };
    // True, with the kept buffer, when this batch was stored with its own buffer before.
    bool Find(const BatchVertexKey& key, KeptBatch& outBatch);
    // Tells the cache the batch was just streamed with these interleaved vertices (of the key's
    // channels) and 16-bit indices. The first time only its key is remembered; the second time
    // in a row they are copied into a buffer of the batch's own, which Find hands out from then
    // on. Nothing is kept beyond the limits.
    void Remember(const BatchVertexKey& key, const uint8_t* vertices, uint32_t vertexCount, const uint16_t* indices,
                  uint32_t indexCount);
    // Deletes every kept buffer through the device and forgets every batch.
    void Release();

    size_t GetBatchCount() const { return m_Batches.size(); }
    size_t GetKeptBufferCount() const;
    size_t GetKeptBytes() const { return m_KeptBytes; }
    GfxDevice& GetDevice() const { return m_Device; }

private:
    struct Batch
    {
        BatchVertexKey key;
        VBO* buffer = nullptr;
        // The buffer's own copy: a device without GPU buffers draws indices from memory.
        std::vector<uint16_t> indices;
        uint32_t vertexCount = 0;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };

    void DropBuffer(Batch& batch);
    // Forgets the least recently drawn half when there are too many batches.
    void Trim();

    GfxDevice& m_Device;
    std::unordered_map<uint64_t, Batch> m_Batches;
    uint64_t m_Clock = 0;
    size_t m_KeptBytes = 0;
};

// The cache for the device, made on first use.
BatchVertexCache& GetBatchVertexCache(GfxDevice& device);
// Deletes the kept buffers of the device's cache, if it has one; devices call it first when they
// go, while they can still delete buffers.
void ReleaseBatchVertexCache(GfxDevice& device);
