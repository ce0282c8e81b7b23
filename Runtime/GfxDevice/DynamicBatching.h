#pragma once

// The vertex and index routines that merge small meshes into one draw. A dynamic batch transforms
// each object's vertices into world space on the CPU and writes them, with indices rebased onto
// the vertices already written, into one lent DynamicVBO chunk, drawn once with an identity world
// matrix. A static batch (objects that share one vertex buffer) only concatenates the objects'
// indices, in the batch scratch buffer. Triangle strips are joined by degenerate triangles and
// padded to an even length, so every strip keeps its winding. Main thread only.

#include <cstddef>
#include <cstdint>

class DrawableMesh;
class Matrix4x4f;
struct IndexBufferData;
struct SubMeshDrawRange;
struct VertexStreamData;

// 16-bit indices address at most this many vertices in one batch.
const uint32_t kMaxBatchVertices = 65536;
// Indices one object may add to a batch beyond its own: two that stitch a strip to the previous
// one and one that evens an odd strip out.
const uint32_t kMaxBatchStitchIndices = 3;

// Where the next object of a dynamic batch goes inside a lent DynamicVBO chunk.
struct DynamicBatchCursor
{
    uint8_t* vertices = nullptr; // next vertex to write
    uint16_t* indices = nullptr; // next index to write
    uint32_t vertexCount = 0;    // vertices written: the base of the next object's indices
    uint32_t indexCount = 0;     // indices written
    // The room the chunk was lent with; appends never write beyond it.
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
};

// Appends one object to the chunk: the sub-mesh's indices rebased onto cursor.vertexCount (with
// strip stitching), and its vertices with the requested channels, position, normal and tangent
// transformed by the matrix, at vertexStride bytes apart. Reads the mesh's arrays through the
// stream record and index data of its updated buffer and ends both accesses. Returns the
// vertices appended.
//
// Nothing is appended (result 0) when the mesh has no buffer or the buffer cannot lend its data,
// for a sub-mesh outside the mesh's data, a stride too small for the channels, or an object that
// would overrun the chunk or the 16-bit index range. A requested channel the mesh lacks is
// reported ("chns: %d req: %d\n") and written as zeros.
uint32_t AppendMeshToBatch(DynamicBatchCursor& cursor, const Matrix4x4f& matrix, DrawableMesh& mesh,
                           const SubMeshDrawRange& subMesh, uint32_t requestedChannels, uint32_t vertexStride);

// Writes vertexCount vertices from firstVertex of the source streams into output, outputStride
// apart, with the channels of channelMask in channel order: position by the whole matrix, normal
// (not renormalised) and tangent xyz by its 3x3 part, the tangent's w, colour and texture
// coordinates copied; colours swap red and blue while the caps' usesBGRAVertexColors is set. A
// channel the source lacks is written as zeros. Each stream is walked by its own stride, so
// interleaved and separate sources give the same output.
void TransformVerticesStrided(const VertexStreamData& source, uint32_t firstVertex, uint32_t vertexCount,
                              uint32_t channelMask, const Matrix4x4f& matrix, uint8_t* output,
                              uint32_t outputStride);

// A list of 16-bit indices in memory someone else owns.
struct BatchIndexList
{
    uint16_t* indices = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0; // in indices
};

// Appends a sub-mesh's indices unchanged (stitched like the rebased ones) to the list and returns
// the sub-mesh's vertex count. Nothing is appended (result 0) when the sub-mesh lies outside the
// index data or the list has no room for it.
uint32_t AppendSubsetIndices(BatchIndexList& list, const SubMeshDrawRange& subMesh, const IndexBufferData& indexData);

// The batch scratch buffer: one process-wide block of 16-bit indices for merged static batches,
// allocated on first use and freed at exit.
const size_t kBatchScratchBufferBytes = 128000;
void InitBatchScratchBuffer();
// The list over the scratch buffer (allocated here when needed); its count is the indices held.
BatchIndexList& GetBatchScratchIndices();
