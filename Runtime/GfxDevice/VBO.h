#pragma once

// The two vertex-buffer interfaces every device implements: VBO, one per mesh, holding the
// mesh's vertices interleaved (VertexChannels.h) plus its indices (16-bit, or 32-bit on devices
// whose caps say so); and DynamicVBO, the
// device's one streaming buffer through which geometry that changes every frame (immediate GUI,
// particles, lines, dynamic batches) is written in chunks and drawn. The device hands them out
// (GfxDevice::CreateVBO, DeleteVBO, GetDynamicVBO). Main thread only.

#include <cstddef>
#include <cstdint>

struct ChannelBindings;
struct IndexBufferData;
struct VertexStreamData;

enum VBOUsage
{
    kVBOUsageStatic = 0,
    kVBOUsageDynamic = 1 // rewritten often (skinned meshes, cloth)
};

class VBO
{
public:
    VBO() = default;
    virtual ~VBO();
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;

    // (Re)creates the vertex buffer of GetInterleavedVertexSize bytes and fills it with
    // InterleaveVertexStreams; remembers each channel's offset and stride inside a vertex.
    virtual void UpdateVertexData(const VertexStreamData& data) = 0;
    // (Re)creates the index buffer and copies the indices; without indices nothing draws indexed.
    virtual void UpdateIndexData(const IndexBufferData& data) = 0;

    // Draws indexed triangles, or with `strip` an indexed strip (indexCount − 2 triangles), from
    // the index buffer at the byte offset over the vertex range, attaching the channels that both
    // the bindings and the buffer have; counts one draw call, the triangles and the vertices.
    // Nothing without an index buffer. The two channel masks are carried for the caller; no
    // device reads them.
    virtual void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                         uint32_t missingChannels, uint32_t availableChannels) = 0;
    // The same with 16-bit indices from memory; endVertex is one past the last vertex used.
    virtual void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount,
                                   bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                                   uint32_t statisticsVertexCount) = 0;

    // Write access to the vertex buffer as streams into the mapped memory (each stride the vertex
    // stride) until UnmapVertexStream.
    virtual bool MapVertexStream(VertexStreamData& outData) = 0;
    virtual void UnmapVertexStream() = 0;
    // True when the device lost the buffer's contents (a Direct3D 9 reset).
    virtual bool IsVertexBufferLost() const = 0;
    virtual bool IsVertexStreamMapped() const { return m_IsStreamMapped; }
    // The stream record of the last upload (the mesh's own arrays); counts as mapped until
    // UnmapVertexStream.
    virtual bool GetVertexStreamData(VertexStreamData& outData) = 0;
    // The pointer, count and stride of the last index upload, until ReleaseIndexData.
    virtual bool GetIndexData(IndexBufferData& outData) = 0;
    virtual void ReleaseIndexData() = 0;
    // Vertex buffer bytes + index buffer bytes.
    virtual size_t GetRuntimeMemorySize() const = 0;

    // Set by the owner right after CreateVBO: the buffer keeps its own interleaved copy of the
    // vertex data, and the stream record it hands out points into that copy (skinned meshes).
    void SetHoldsOwnCopy(bool holdsOwnCopy) { m_HoldsOwnCopy = holdsOwnCopy; }
    bool HoldsOwnCopy() const { return m_HoldsOwnCopy; }
    void SetUsageHint(VBOUsage usage) { m_UsageHint = usage; }
    VBOUsage GetUsageHint() const { return static_cast<VBOUsage>(m_UsageHint); }

protected:
    bool m_IsStreamMapped = false;
    bool m_HoldsOwnCopy = false;
    uint32_t m_UsageHint = kVBOUsageStatic;
};

// The streaming buffer. A caller borrows a chunk (GetChunk), writes interleaved vertices of the
// requested channels and, for the indexed modes, 16-bit indices, gives the chunk back with what
// it wrote (ReleaseChunk) and draws it (DrawChunk). The device-independent bookkeeping lives in
// the protected helpers; each device's GetChunk and ReleaseChunk wrap them around its memory.
class DynamicVBO
{
public:
    enum RenderMode
    {
        kDrawIndexedTriangles = 0,
        kDrawTriangleStrip = 1, // not indexed
        kDrawQuads = 2,         // not indexed
        kDrawIndexedTriangleStrip = 3,
        kRenderModeCount = 4
    };

    DynamicVBO() = default;
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Lends writable room for maxVertices vertices (8 when 0) of the mask's channels and, for the
    // indexed modes with maxIndices > 0, for maxIndices indices; the index output is left
    // untouched otherwise. False when no chunk can be given.
    virtual bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                          void** outVertices, uint16_t** outIndices) = 0;
    // Ends the loan and records what to draw.
    virtual void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) = 0;
    // Draws the last released chunk by its mode; nothing when it was empty. The primitive count
    // only feeds the statistics.
    virtual void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) = 0;

    static bool IsIndexedRenderMode(RenderMode mode)
    {
        return mode == kDrawIndexedTriangles || mode == kDrawIndexedTriangleStrip;
    }
    // Vertices written when fewer than one is asked for.
    static const uint32_t kMinimumChunkVertices = 8;

    bool IsChunkLent() const { return m_IsChunkLent; }
    // A released chunk with something to draw.
    bool HasChunkToDraw() const { return !m_IsChunkLent && m_LastChunkChannels != 0; }
    uint32_t GetLastChunkChannels() const { return m_LastChunkChannels; }
    uint32_t GetLastChunkStride() const { return m_LastChunkStride; }
    uint32_t GetLastChunkVertices() const { return m_LastChunkVertices; }
    uint32_t GetLastChunkIndices() const { return m_LastChunkIndices; }
    RenderMode GetLastRenderMode() const { return static_cast<RenderMode>(m_LastRenderMode); }

protected:
    // What a device must provide for a chunk it lends.
    struct ChunkSize
    {
        size_t vertexBytes = 0;
        size_t indexBytes = 0; // 0: no index area (not indexed, or no indices asked for)
    };

    // The device-independent half of GetChunk: marks the chunk lent and remembers the mask, stride
    // and mode. False, with no loan, for a mode or channel bit that does not exist.
    bool BeginChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                    ChunkSize& outSize);
    // A device that cannot provide the memory ends the loan with nothing to draw.
    void AbandonChunk();
    // The device-independent half of ReleaseChunk: ends the loan and records the counts. True when
    // the chunk is to be drawn; otherwise the remembered channel mask is cleared: no vertices, an
    // indexed mode without indices, no chunk lent, or more vertices (or, indexed, indices) than
    // were lent, which would draw memory nobody wrote.
    bool EndChunk(uint32_t actualVertices, uint32_t actualIndices);

    uint32_t m_LastChunkChannels = 0;
    uint32_t m_LastChunkStride = 0;
    uint32_t m_LastChunkVertices = 0;
    uint32_t m_LastChunkIndices = 0;
    uint32_t m_LastRenderMode = kDrawIndexedTriangles;
    bool m_IsChunkLent = false;

private:
    // The room of the open loan, so a release cannot claim more than was written into.
    uint32_t m_LentVertices = 0;
    uint32_t m_LentIndices = 0;
};
