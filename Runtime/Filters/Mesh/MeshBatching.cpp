/*
 * Turns a list of mesh draws into as few device draws as it can. The walk takes the item at the
 * front, extends a run over the items that match it in batch ID, strip flag, transform type and
 * absent channels, and hands the run to the static or the dynamic batch draw. Either of those may
 * decline by returning false before anything is drawn, and then the run is drawn item by item. The
 * scratch index list, the batch key and the device's streaming buffer are shared between calls, so
 * one batch must be finished before the next begins.
 */
#include "Runtime/Filters/Mesh/MeshBatching.h"

#include <algorithm>
#include <bitset>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"

namespace
{
// The sub-mesh a subset draws: the last one for an index past it. Callers make sure the mesh has
// sub-meshes.
int ClampSubMesh(const Mesh& mesh, int subMeshIndex)
{
    // With three sub-meshes an index of 7 becomes 2 and -1 becomes 0. With none the result would
    // still be 0, an index that does not exist, which is why HasSubMeshes has to be asked first.
    return std::max(0, std::min(subMeshIndex, mesh.GetSubMeshCount() - 1));
}

bool HasSubMeshes(const Mesh* mesh)
{
    return mesh != nullptr && mesh->GetSubMeshCount() > 0;
}

void SetupMatrix(MeshBatchSetupObjectMatrix setup, const Matrix4x4f& matrix, uint32_t transformType)
{
    if (setup != nullptr)
        setup(matrix, transformType);
    else
        GetGfxDevice().SetWorldMatrix(matrix);
}

uint32_t ChannelCount(uint32_t channels)
{
    // Three channels give 3, so a mesh may then bring 900 / 3 = 300 vertices to a dynamic batch.
    return static_cast<uint32_t>(std::bitset<32>(channels & kVertexChannelMaskAll).count());
}

void DrawOne(const MeshBatchItem& item, const ChannelBindings& bindings, MeshBatchSetupObjectMatrix setup)
{
    // Items that cannot start a batch end up here too: a null mesh or one without sub-meshes draws
    // nothing.
    if (!HasSubMeshes(item.mesh))
        return;
    uint32_t missing = 0;
    VBO* vbo = item.mesh->GetUpdatedVBO(bindings.GetSourceChannelMask(), missing);
    if (vbo == nullptr)
        return;
    // Set only once a buffer is known to exist, so an item that draws nothing leaves the matrix
    // state alone.
    SetupMatrix(setup, item.matrix, item.transformType);
    DrawMeshSubsetWithVBO(*vbo, *item.mesh, bindings, item.subMeshIndex, missing, item.mesh->GetChannelsInVBO());
}
} // namespace

void DrawMeshBatch(const MeshBatchItem* items, int count, const ChannelBindings& bindings, bool dynamicBatching,
                   MeshBatchSetupObjectMatrix setupObjectMatrix)
{
    const uint32_t channels = bindings.GetSourceChannelMask();
    const uint32_t channelCount = ChannelCount(channels);
    int position = 0;
    while (position < count)
    {
        const MeshBatchItem& first = items[position];
        // A mesh without sub-meshes has no range to read: it is left out before any is read.
        int strip = -1;
        uint32_t indexTotal = 0;
        uint32_t vertexTotal = 0;
        // Stays at UINT32_MAX when the mesh is null or has no sub-meshes. The missing == 0 test of
        // the dynamic branch then fails before first.mesh is dereferenced.
        uint32_t missing = UINT32_MAX;
        VBO* vbo = nullptr;
        if (HasSubMeshes(first.mesh))
        {
            const SubMesh& subMesh = first.mesh->GetSubMeshData(ClampSubMesh(*first.mesh, first.subMeshIndex));
            strip = subMesh.isTriStrip != 0 ? 1 : 0;
            indexTotal = subMesh.indexCount + 1;
            vertexTotal = subMesh.vertexCount;
            vbo = first.mesh->GetUpdatedVBO(channels, missing);
        }
        // A run holds at least its first item, so every pass moves position forward and the walk
        // ends.
        int end = position + 1;
        bool drawn = false;
        if (first.staticBatchID != 0)
        {
            // scratch.count stays 0 during the scan, so the size test below rests on indexTotal
            // alone; DrawStaticMeshBatch fills the list later.
            BatchIndexList& scratch = GetBatchScratchIndices();
            scratch.count = 0;
            for (; end < count; ++end)
            {
                const MeshBatchItem& next = items[end];
                if (!HasSubMeshes(next.mesh))
                    break;
                uint32_t nextMissing = UINT32_MAX;
                VBO* nextVBO = next.mesh->GetUpdatedVBO(channels, nextMissing);
                if (nextVBO == nullptr)
                    break;
                const SubMesh& subMesh = next.mesh->GetSubMeshData(ClampSubMesh(*next.mesh, next.subMeshIndex));
                indexTotal += subMesh.indexCount + kMaxBatchStitchIndices;
                // The limit is in bytes and an index takes two, hence the doubling. Breaking
                // leaves end on the item that did not fit, which then starts the next run.
                // Matrices are not compared although the batch is drawn with just one: items with
                // the same static batch ID have to share theirs.
                if ((scratch.count + indexTotal) * 2 >= kBatchScratchBufferBytes || next.staticBatchID != first.staticBatchID ||
                    nextVBO != vbo || (subMesh.isTriStrip != 0 ? 1 : 0) != strip ||
                    next.transformType != first.transformType || nextMissing != missing)
                    break;
            }
            if (HasSubMeshes(first.mesh) && vbo != nullptr)
                drawn = DrawStaticMeshBatch(items + position, end - position, bindings, setupObjectMatrix);
        }
        // Batches are built from 16-bit indices: a mesh the device holds with 32-bit ones draws alone.
        else if (missing == 0 && dynamicBatching && first.mesh->GetDeviceIndexSize() == 2 &&
                 channelCount * vertexTotal <= kDynamicBatchMaxChannelVertices &&
                 indexTotal <= 64000)
        {
            // The first item is admitted with up to 64000 indices, but a run is held to 900. A
            // first mesh of 1200 indices therefore breaks at its first neighbour, leaving a run of
            // one, which DrawDynamicMeshBatch turns down and DrawOne draws.
            for (; end < count; ++end)
            {
                const MeshBatchItem& next = items[end];
                if (!HasSubMeshes(next.mesh))
                    break;
                uint32_t nextMissing = UINT32_MAX;
                if (next.mesh->GetUpdatedVBO(channels, nextMissing) == nullptr || next.mesh->GetDeviceIndexSize() != 2)
                    break;
                const SubMesh& subMesh = next.mesh->GetSubMeshData(ClampSubMesh(*next.mesh, next.subMeshIndex));
                // The totals take in the item that ends the run too: they only size the chunk.
                vertexTotal += subMesh.vertexCount;
                indexTotal += subMesh.indexCount + kMaxBatchStitchIndices;
                // Vertices are limited per mesh, indices over the whole run. With 3 channels a
                // mesh of 301 vertices makes 903 and ends the run, however small the meshes before
                // it were.
                if (next.staticBatchID != 0 || channelCount * subMesh.vertexCount > kDynamicBatchMaxChannelVertices ||
                    indexTotal > kDynamicBatchMaxIndices || next.transformType != first.transformType ||
                    (subMesh.isTriStrip != 0 ? 1 : 0) != strip || nextMissing != missing)
                    break;
            }
            drawn = DrawDynamicMeshBatch(items + position, end - position, vertexTotal, indexTotal, bindings, strip == 1,
                                         setupObjectMatrix);
        }
        // A declined batch has drawn nothing, so the whole run can be drawn singly without an item
        // appearing twice.
        if (!drawn)
        {
            for (int i = position; i < end; ++i)
                DrawOne(items[i], bindings, setupObjectMatrix);
        }
        position = end;
    }
}

// Joins the items' index ranges into the scratch list and draws them from the first item's vertex
// buffer. It relies on the scan in DrawMeshBatch: every item must have sub-meshes, the same buffer
// and the same strip flag, as only the first mesh is tested here.
bool DrawStaticMeshBatch(const MeshBatchItem* items, int count, const ChannelBindings& bindings,
                         MeshBatchSetupObjectMatrix setupObjectMatrix)
{
    if (count < 2 || !HasSubMeshes(items[0].mesh))
        return false;
    Mesh& mesh = *items[0].mesh;
    VBO* vbo = mesh.GetVBO();
    if (vbo == nullptr)
        return false;
    IndexBufferData indexData;
    // Once this succeeds, each way out has to pass ReleaseIndexData, the refusal of 32-bit indices
    // included.
    if (!vbo->GetIndexData(indexData))
        return false;
    // The batch's index list is 16-bit: a mesh held with 32-bit indices draws its items alone.
    if (indexData.GetIndices16() == nullptr)
    {
        vbo->ReleaseIndexData();
        return false;
    }
    BatchIndexList& scratch = GetBatchScratchIndices();
    scratch.count = 0;
    // The start values let the first range set both ends. Ranges of 100 to 150 and 400 to 420 give
    // firstVertex 100 and vertexEnd 420, one span with the gap included.
    uint32_t firstVertex = UINT32_MAX;
    uint32_t vertexEnd = 0;
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    bool strip = false;
    for (int i = 0; i < count; ++i)
    {
        const Mesh& itemMesh = *items[i].mesh;
        const SubMeshDrawRange& range = itemMesh.GetSubMesh(ClampSubMesh(itemMesh, items[i].subMeshIndex));
        vertices += AppendSubsetIndices(scratch, range, indexData);
        firstVertex = std::min(firstVertex, range.firstVertex);
        vertexEnd = std::max(vertexEnd, range.firstVertex + range.vertexCount);
        triangles += range.triangleCount;
        // The last item decides, which is enough because a run does not mix strips and lists.
        strip = range.isStrip;
    }
    vbo->ReleaseIndexData();
    const MeshBatchItem& last = items[count - 1];
    SetupMatrix(setupObjectMatrix, last.matrix, last.transformType);
    if (firstVertex == UINT32_MAX)
        firstVertex = 0;
    vbo->DrawCustomIndexed(bindings, scratch.indices, scratch.count, strip, triangles, firstVertex, vertexEnd, vertices);
    GfxDeviceStats& stats = GetGfxDevice().GetFrameStats();
    // Counted from the joined list, stitching included: a strip of 10 indices counts 8 triangles,
    // a list of 36 counts 12. The test against 2 keeps the unsigned subtraction from wrapping.
    const uint32_t batchTriangles = strip ? (scratch.count >= 2 ? scratch.count - 2 : 0) : scratch.count / 3;
    stats.AddBatch(count, static_cast<int>(batchTriangles), static_cast<int>(vertices));
    return true;
}

// Transforms each mesh by its item's matrix into one chunk of the streaming buffer and draws the
// chunk with an identity matrix. maxVertices and maxIndices size the chunk and may exceed what is
// used. A batch remembered under the same key skips the transform and is drawn from its kept
// buffer.
bool DrawDynamicMeshBatch(const MeshBatchItem* items, int count, uint32_t maxVertices, uint32_t maxIndices,
                          const ChannelBindings& bindings, bool strip, MeshBatchSetupObjectMatrix setupObjectMatrix)
{
    const uint32_t channels = bindings.GetSourceChannelMask();
    // Tangents would have to be re-orthogonalised per vertex after the transform: never batched.
    if ((channels & kVertexChannelMaskTangent) != 0 || count < 2)
        return false;
    // The batch as it decides its vertices: a batch drawn alike before may be kept whole.
    static BatchVertexKey s_Key;
    // The key outlives the call, so the items of the previous batch have to go first.
    s_Key.Clear();
    s_Key.channels = channels;
    s_Key.strip = strip;
    // Ends up as the type of the last item that has sub-meshes; DrawMeshBatch puts only equal
    // types into a run. After the loop the bit of value 2 is traded for the one of value 4, so 3
    // becomes 5.
    uint32_t transformType = 0;
    // A member whose data cannot be read whole (no buffer, channels it lacks and that are reported
    // each time) is streamed every time, as is the batch it is in.
    bool keepable = true;
    for (int i = 0; i < count; ++i)
    {
        Mesh* mesh = items[i].mesh;
        if (!HasSubMeshes(mesh))
            continue;
        // Uploads what changed first, so the stamp below tells the data the batch reads.
        uint32_t missing = 0;
        // The update has to run for every mesh, even after keepable has turned false: &= still
        // evaluates it, where && would skip it.
        keepable &= mesh->GetUpdatedVBO(channels, missing) != nullptr && missing == 0;
        BatchVertexKeyItem item;
        item.matrix = items[i].matrix;
        item.mesh = mesh;
        item.meshStamp = mesh->GetUploadStamp();
        // Clamped so that indices drawing the same sub-mesh give the same key: with three
        // sub-meshes, 5 and 2 both become 2.
        item.subMeshIndex = ClampSubMesh(*mesh, items[i].subMeshIndex);
        item.transformType = items[i].transformType;
        s_Key.items.push_back(item);
        transformType = items[i].transformType;
    }
    // The vertices are in world space now; a uniform scale baked into them is no longer uniform
    // in the sense of the normalisation mode.
    if ((transformType & 2) != 0)
        transformType = (transformType & ~2u) | 4u;

    GfxDevice& device = GetGfxDevice();
    BatchVertexCache& cache = GetBatchVertexCache(device);
    BatchVertexCache::KeptBatch kept;
    if (keepable && cache.Find(s_Key, kept))
    {
        SetupMatrix(setupObjectMatrix, Matrix4x4f().SetIdentity(), transformType);
        const uint32_t triangles = strip ? (kept.indexCount >= 2 ? kept.indexCount - 2 : 0) : kept.indexCount / 3;
        kept.buffer->DrawVBO(bindings, 0, kept.indexCount, strip, triangles, 0, kept.vertexCount, 0, channels);
        device.GetFrameStats().AddBatch(count, static_cast<int>(triangles), static_cast<int>(kept.vertexCount));
        return true;
    }

    const uint32_t stride = GetVertexChannelsStride(channels);
    DynamicVBO& dynamicVBO = device.GetDynamicVBO();
    void* chunkVertices = nullptr;
    uint16_t* chunkIndices = nullptr;
    const DynamicVBO::RenderMode mode = strip ? DynamicVBO::kDrawIndexedTriangleStrip : DynamicVBO::kDrawIndexedTriangles;
    // Without a chunk nothing has been drawn yet, so DrawMeshBatch can still draw the items one by
    // one.
    if (!dynamicVBO.GetChunk(channels, maxVertices, maxIndices, mode, &chunkVertices, &chunkIndices))
        return false;
    DynamicBatchCursor cursor;
    cursor.vertices = static_cast<uint8_t*>(chunkVertices);
    cursor.indices = chunkIndices;
    cursor.vertexCapacity = maxVertices;
    cursor.indexCapacity = maxIndices;
    // Every member must land whole for the batch to be kept: one left out may come back.
    bool whole = keepable;
    for (int i = 0; i < count; ++i)
    {
        Mesh* mesh = items[i].mesh;
        if (!HasSubMeshes(mesh))
            continue;
        const SubMeshDrawRange& range = mesh->GetSubMesh(ClampSubMesh(*mesh, items[i].subMeshIndex));
        // Here too &= matters: the append must happen even when whole is already false, or the
        // mesh would vanish from the batch. An empty sub-mesh also keeps the batch from being
        // remembered.
        whole &= AppendMeshToBatch(cursor, items[i].matrix, *mesh, range, channels, stride) == range.vertexCount &&
                 range.vertexCount != 0;
    }
    // Works from the chunk's own pointers, so it has to come before ReleaseChunk gives the chunk
    // back.
    if (whole)
        cache.Remember(s_Key, static_cast<const uint8_t*>(chunkVertices), cursor.vertexCount, chunkIndices,
                       cursor.indexCount);
    // Passes the counts really written, which may be lower than the sizes reserved.
    dynamicVBO.ReleaseChunk(cursor.vertexCount, cursor.indexCount);
    SetupMatrix(setupObjectMatrix, Matrix4x4f().SetIdentity(), transformType);
    const uint32_t triangles = strip ? (cursor.indexCount >= 2 ? cursor.indexCount - 2 : 0) : cursor.indexCount / 3;
    dynamicVBO.DrawChunk(bindings, triangles);
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.AddBatch(count, static_cast<int>(triangles), static_cast<int>(cursor.vertexCount));
    return true;
}
