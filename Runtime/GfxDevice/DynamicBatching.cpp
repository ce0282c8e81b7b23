#include "Runtime/GfxDevice/DynamicBatching.h"

#include <cstring>
#include <memory>
#include <utility>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Finds the sub-mesh's indices inside the index data. False when they lie outside it (an odd
// byte offset included) or are 32-bit (batches hold 16-bit indices; callers leave such meshes
// out); an empty sub-mesh reads nothing and is always inside.
bool FindSubMeshIndices(const SubMeshDrawRange& subMesh, const IndexBufferData& indexData, const uint16_t*& outIndices)
{
    outIndices = nullptr;
    if (subMesh.indexCount == 0)
        return true;
    const uint16_t* indices = indexData.GetIndices16();
    if (indices == nullptr || (subMesh.firstIndexByte & 1u) != 0)
        return false;
    const uint64_t first = subMesh.firstIndexByte / 2u;
    if (first + subMesh.indexCount > indexData.count)
        return false;
    outIndices = indices + first;
    return true;
}

// The indices an append adds: its own plus the strip stitching and padding.
uint32_t StitchedIndexCount(const SubMeshDrawRange& subMesh, bool joinsPrevious)
{
    if (!subMesh.isStrip || subMesh.indexCount == 0)
        return subMesh.indexCount;
    return subMesh.indexCount + (joinsPrevious ? 2u : 0u) + (subMesh.indexCount & 1u);
}

// Writes the sub-mesh's indices plus `delta` at `out`, joined to the strip that ends at
// out[-1] when joinsPrevious. Returns the indices written (StitchedIndexCount); insideVertices
// tells whether every index lies within the sub-mesh's own vertices, checked on the way since
// rebasing moves every index by the same amount: one outside them would land on another object's
// vertices in the batch, or past the vertices written.
//
// Two stitching indices (the previous last index, then this strip's first) make degenerate
// triangles that join the strips; the previous strip has even length, so this one starts at an
// even position and keeps its winding. An odd strip repeats its last index to stay even for the
// next one.
uint32_t WriteStitchedIndices(uint16_t* out, const uint16_t* indices, const SubMeshDrawRange& subMesh,
                              bool joinsPrevious, uint32_t delta, bool& insideVertices)
{
    insideVertices = true;
    if (subMesh.indexCount == 0)
        return 0;
    uint16_t* const start = out;
    const bool strip = subMesh.isStrip;
    if (strip && joinsPrevious)
    {
        out[0] = out[-1];
        out[1] = static_cast<uint16_t>(indices[0] + delta);
        out += 2;
    }
    // Compared as 64-bit values: the range's end may lie beyond what 16 bits hold.
    const uint64_t firstVertex = subMesh.firstVertex;
    const uint64_t endVertex = firstVertex + subMesh.vertexCount;
    bool outside = false;
    for (uint32_t i = 0; i < subMesh.indexCount; ++i)
    {
        const uint64_t index = indices[i];
        outside |= index < firstVertex || index >= endVertex;
        out[i] = static_cast<uint16_t>(indices[i] + delta);
    }
    insideVertices = !outside;
    out += subMesh.indexCount;
    if (strip && (subMesh.indexCount & 1u) != 0)
    {
        out[0] = out[-1];
        ++out;
    }
    return static_cast<uint32_t>(out - start);
}

inline void TransformPoint(const float* m, const float* p, float* out)
{
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

inline void TransformDirection(const float* m, const float* v, float* out)
{
    out[0] = m[0] * v[0] + m[4] * v[1] + m[8] * v[2];
    out[1] = m[1] * v[0] + m[5] * v[1] + m[9] * v[2];
    out[2] = m[2] * v[0] + m[6] * v[1] + m[10] * v[2];
}

// The source of one transform: each channel's first vertex and stride.
struct TransformSource
{
    const uint8_t* channels[kVertexChannelCount];
    uint32_t strides[kVertexChannelCount];
};

const uint8_t kZeroChannel[16] = {};

// One loop per combination of requested channels: the channel tests are resolved at compile time,
// so each vertex is read, transformed and written whole with no decision about the layout.
template <uint32_t kMask>
void TransformChannels(const TransformSource& source, uint32_t vertexCount, const float* m, uint8_t* output,
                       uint32_t outputStride, bool swapRedBlue)
{
    const uint8_t* in[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        in[channel] = source.channels[channel];
    const uint32_t* stride = source.strides;

    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex, output += outputStride)
    {
        uint8_t* out = output;
        if constexpr ((kMask & kVertexChannelMaskVertex) != 0)
        {
            float p[3], r[3];
            std::memcpy(p, in[kVertexChannelVertex], sizeof(p));
            TransformPoint(m, p, r);
            std::memcpy(out, r, sizeof(r));
            in[kVertexChannelVertex] += stride[kVertexChannelVertex];
            out += 12;
        }
        if constexpr ((kMask & kVertexChannelMaskNormal) != 0)
        {
            float v[3], r[3];
            std::memcpy(v, in[kVertexChannelNormal], sizeof(v));
            TransformDirection(m, v, r);
            std::memcpy(out, r, sizeof(r));
            in[kVertexChannelNormal] += stride[kVertexChannelNormal];
            out += 12;
        }
        if constexpr ((kMask & kVertexChannelMaskColor) != 0)
        {
            uint32_t color;
            std::memcpy(&color, in[kVertexChannelColor], sizeof(color));
            color = swapRedBlue ? SwapColorRedBlue(color) : color;
            std::memcpy(out, &color, sizeof(color));
            in[kVertexChannelColor] += stride[kVertexChannelColor];
            out += 4;
        }
        if constexpr ((kMask & kVertexChannelMaskTexCoord0) != 0)
        {
            std::memcpy(out, in[kVertexChannelTexCoord0], 8);
            in[kVertexChannelTexCoord0] += stride[kVertexChannelTexCoord0];
            out += 8;
        }
        if constexpr ((kMask & kVertexChannelMaskTexCoord1) != 0)
        {
            std::memcpy(out, in[kVertexChannelTexCoord1], 8);
            in[kVertexChannelTexCoord1] += stride[kVertexChannelTexCoord1];
            out += 8;
        }
        if constexpr ((kMask & kVertexChannelMaskTangent) != 0)
        {
            // The tangent's w (its handedness) follows its xyz unchanged.
            float v[4], r[4];
            std::memcpy(v, in[kVertexChannelTangent], sizeof(v));
            TransformDirection(m, v, r);
            r[3] = v[3];
            std::memcpy(out, r, sizeof(r));
            in[kVertexChannelTangent] += stride[kVertexChannelTangent];
        }
    }
}

typedef void (*TransformFunction)(const TransformSource& source, uint32_t vertexCount, const float* m,
                                  uint8_t* output, uint32_t outputStride, bool swapRedBlue);

template <size_t... kMasks>
constexpr auto MakeTransformTable(std::index_sequence<kMasks...>)
{
    struct Table
    {
        TransformFunction functions[sizeof...(kMasks)];
    };
    return Table{{&TransformChannels<kMasks>...}};
}

constexpr auto kTransformTable = MakeTransformTable(std::make_index_sequence<kVertexChannelMaskAll + 1>());

std::unique_ptr<uint16_t[]> s_BatchScratchBuffer;
BatchIndexList s_BatchScratchIndices;
} // namespace

void TransformVerticesStrided(const VertexStreamData& source, uint32_t firstVertex, uint32_t vertexCount,
                              uint32_t channelMask, const Matrix4x4f& matrix, uint8_t* output, uint32_t outputStride)
{
    channelMask &= kVertexChannelMaskAll;
    TransformSource streams;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (source.channels[channel] == nullptr)
        {
            // A missing channel reads one block of zeros over and over.
            streams.channels[channel] = kZeroChannel;
            streams.strides[channel] = 0;
            continue;
        }
        streams.strides[channel] = source.GetChannelStride(channel);
        const size_t firstByte = static_cast<size_t>(firstVertex) * streams.strides[channel];
        streams.channels[channel] = source.channels[channel] + firstByte;
    }
    kTransformTable.functions[channelMask](streams, vertexCount, matrix.GetPtr(), output, outputStride,
                                           gGraphicsCaps.usesBGRAVertexColors);

    // Zeros through the matrix are its translation: a missing position is written as zeros.
    if ((channelMask & kVertexChannelMaskVertex) != 0 && source.channels[kVertexChannelVertex] == nullptr)
    {
        for (uint32_t vertex = 0; vertex < vertexCount; ++vertex, output += outputStride)
            std::memset(output, 0, 12);
    }
}

uint32_t AppendMeshToBatch(DynamicBatchCursor& cursor, const Matrix4x4f& matrix, DrawableMesh& mesh,
                           const SubMeshDrawRange& subMesh, uint32_t requestedChannels, uint32_t vertexStride)
{
    // The missing channels are read from the mapped streams below, which is what is really there.
    uint32_t missingChannels = 0;
    VBO* meshBuffer = mesh.GetUpdatedVBO(requestedChannels, missingChannels);
    if (meshBuffer == nullptr)
        return 0;

    VertexStreamData streams;
    if (!meshBuffer->GetVertexStreamData(streams))
        return 0;
    IndexBufferData indexData;
    if (!meshBuffer->GetIndexData(indexData))
    {
        meshBuffer->UnmapVertexStream();
        return 0;
    }

    uint32_t appended = 0;
    const uint16_t* indices = nullptr;
    const bool indicesInside = FindSubMeshIndices(subMesh, indexData, indices);
    const uint32_t vertexBase = cursor.vertexCount;
    // Only a strip that follows indices already written has something to join to.
    const bool joinsPrevious = vertexBase != 0 && cursor.indexCount != 0;
    const uint32_t indicesToWrite = StitchedIndexCount(subMesh, joinsPrevious);
    requestedChannels &= kVertexChannelMaskAll;

    if (!indicesInside)
        ErrorString("Batched sub-mesh indices lie outside the mesh's index data");
    else if (static_cast<uint64_t>(subMesh.firstVertex) + subMesh.vertexCount > streams.vertexCount)
        ErrorString("Batched sub-mesh vertices lie outside the mesh's vertex data");
    else if (vertexStride < GetVertexChannelsStride(requestedChannels))
        ErrorString("Batch vertex stride is too small for the requested channels");
    else if (static_cast<uint64_t>(vertexBase) + subMesh.vertexCount > cursor.vertexCapacity ||
             static_cast<uint64_t>(cursor.indexCount) + indicesToWrite > cursor.indexCapacity)
        ErrorString("Mesh does not fit into the dynamic batch chunk");
    else if (static_cast<uint64_t>(vertexBase) + subMesh.vertexCount > kMaxBatchVertices)
        ErrorString("Dynamic batch exceeds the vertices 16-bit indices can address");
    else
    {
        const uint32_t missing = requestedChannels & ~streams.GetChannelMask();
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if ((missing & (1u << channel)) != 0)
                PrintToConsole("chns: %d req: %d\n", 1 << channel, static_cast<int>(requestedChannels));
        }

        // Written before they are checked: past the cursor, they are only kept if they pass.
        const uint32_t delta = vertexBase - subMesh.firstVertex;
        bool insideVertices = true;
        const uint32_t written =
            WriteStitchedIndices(cursor.indices, indices, subMesh, joinsPrevious, delta, insideVertices);
        if (!insideVertices)
        {
            ErrorString("Batched sub-mesh indices point outside its vertex range");
        }
        else
        {
            TransformVerticesStrided(streams, subMesh.firstVertex, subMesh.vertexCount, requestedChannels, matrix,
                                     cursor.vertices, vertexStride);
            cursor.indices += written;
            cursor.indexCount += written;
            cursor.vertices += static_cast<size_t>(vertexStride) * subMesh.vertexCount;
            cursor.vertexCount += subMesh.vertexCount;
            appended = subMesh.vertexCount;
        }
    }

    meshBuffer->UnmapVertexStream();
    meshBuffer->ReleaseIndexData();
    return appended;
}

uint32_t AppendSubsetIndices(BatchIndexList& list, const SubMeshDrawRange& subMesh, const IndexBufferData& indexData)
{
    const uint16_t* indices = nullptr;
    if (!FindSubMeshIndices(subMesh, indexData, indices))
    {
        ErrorString("Batched sub-mesh indices lie outside the mesh's index data");
        return 0;
    }
    const bool joinsPrevious = list.count != 0;
    const uint32_t indicesToWrite = StitchedIndexCount(subMesh, joinsPrevious);
    if (list.indices == nullptr || static_cast<uint64_t>(list.count) + indicesToWrite > list.capacity)
    {
        ErrorString("Batch index list is full; sub-mesh left out of the batch");
        return 0;
    }
    // A merged static batch draws from the objects' shared buffer as it is: no index is moved, so
    // none is checked against its sub-mesh here.
    bool insideVertices = true;
    list.count += WriteStitchedIndices(list.indices + list.count, indices, subMesh, joinsPrevious, 0, insideVertices);
    return subMesh.vertexCount;
}

void InitBatchScratchBuffer()
{
    if (s_BatchScratchBuffer != nullptr)
        return;
    const uint32_t capacity = static_cast<uint32_t>(kBatchScratchBufferBytes / sizeof(uint16_t));
    s_BatchScratchBuffer.reset(new uint16_t[capacity]);
    s_BatchScratchIndices.indices = s_BatchScratchBuffer.get();
    s_BatchScratchIndices.count = 0;
    s_BatchScratchIndices.capacity = capacity;
}

BatchIndexList& GetBatchScratchIndices()
{
    InitBatchScratchBuffer();
    return s_BatchScratchIndices;
}
