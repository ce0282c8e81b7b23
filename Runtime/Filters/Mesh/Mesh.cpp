/*
 * Holds a mesh's vertex channels, index buffer and sub-mesh ranges, and derives from them a device
 * buffer, bounds and physics meshes. Setters check their input before changing anything, then set
 * dirty flags and notify users; GetUpdatedVBO later uploads what the flags call for. All
 * sub-meshes share one byte buffer of 16- or 32-bit indices, so a change of one range moves the
 * ranges behind it. Physics cooking works from a separate collision triangle list, and can run on
 * the loading thread with its result picked up in AwakeAfterLoad. An empty channel vector means
 * that the mesh lacks that channel.
 */
#include "Runtime/Filters/Mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"
#include "Runtime/Utilities/Stripify.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Mesh)

namespace
{
// Fills colours that nobody supplied, both when SetVertices grows the colour channel and when a
// device buffer asks for colours the mesh lacks.
const ColorRGBA32 kOpaqueWhite(255, 255, 255, 255);

// AABB takes a centre and half sizes: min (1,0,0) and max (3,4,6) give centre (2,2,3) and half
// sizes (1,2,3).
AABB BoundsFromMinMax(const Vector3f& min, const Vector3f& max)
{
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

// The position counts indices, not bytes, and nothing is checked against the end of the data:
// callers test the range first. The result is widened to 32 bits so that callers need one code
// path for both widths.
uint32_t ReadIndexAt(const uint8_t* data, size_t position, bool sixteenBit)
{
    if (sixteenBit)
    {
        // Copying the bytes out keeps the read valid at any alignment, which a cast of the byte
        // pointer would not.
        uint16_t value;
        std::memcpy(&value, data + position * 2, sizeof(value));
        return value;
    }
    uint32_t value;
    std::memcpy(&value, data + position * 4, sizeof(value));
    return value;
}

// Windows of three consecutive indices that are pairwise different.
uint32_t CountNonDegenerateStripTriangles(const uint8_t* data, size_t count, bool sixteenBit)
{
    // The strip 0,1,2,2,3 has the windows (0,1,2), (1,2,2) and (2,2,3), and only the first counts.
    // AppendSubMeshTriangles drops the same windows, so the count matches the triangles it gives.
    uint32_t triangles = 0;
    // Written as k + 2 < count because count - 2 would wrap to a huge number for a count of 0 or
    // 1.
    for (size_t k = 0; k + 2 < count; ++k)
    {
        const uint32_t a = ReadIndexAt(data, k, sixteenBit);
        const uint32_t b = ReadIndexAt(data, k + 1, sixteenBit);
        const uint32_t c = ReadIndexAt(data, k + 2, sixteenBit);
        if (a != b && b != c && a != c)
            ++triangles;
    }
    return triangles;
}

// An empty channel stays empty, since giving it items would turn a channel the mesh lacks into one
// it has. A filled one follows the vertex count, with the fill value for new vertices.
template<class T>
void ResizeChannel(std::vector<T>& channel, size_t count, const T& fill)
{
    if (!channel.empty())
        channel.resize(count, fill);
}

// For channels where a zero fill would be no usable value, such as a normal of no length or a skin
// entry without weight: new vertices take the last vertex's value.
template<class T>
void ResizeChannelRepeatingLast(std::vector<T>& channel, size_t count)
{
    if (!channel.empty())
        channel.resize(count, channel.back());
}
} // namespace

// A new mesh starts with one empty sub-mesh, so SetIndices can fill sub-mesh 0 without a call to
// SetSubMeshCount first. Clear goes back to the same state.
Mesh::Mesh(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode), m_SubMeshes(1)
{
}

Mesh::~Mesh()
{
    // Users are told first, while the channels, physics meshes and device buffer still exist for
    // them to look at or let go of.
    NotifyUsers(kDidModifyMeshDelete);
    // Queued one-frame renderers outlive this mesh until their list is cleared: they must stop
    // drawing it now rather than reach freed memory at the next render.
    for (IntrusiveListNode* node = m_IntermediateUsers.GetFirst(); node != nullptr && node != &m_IntermediateUsers.GetHead();
         node = node->GetNext())
        static_cast<IntrusiveListElement<IntermediateRenderer>*>(node)->GetOwner()->OnMeshDestroyed();
    // Also drops cooked streams that AwakeAfterLoad has not yet consumed.
    ReleaseSharedPhysicsMeshes();
    if (m_VBO != nullptr)
    {
        // With no device left there is nothing to delete the buffer through, and the pointer is
        // simply dropped.
        if (GfxDevice* device = GetGfxDevicePointer())
            device->DeleteVBO(m_VBO);
        m_VBO = nullptr;
    }
    m_IntermediateUsers.Clear();
    m_Users.Clear();
}

// Links the renderer through a hook it owns, so no memory is allocated here. The destructor casts
// each node of this list back to an IntermediateRenderer element, so nothing else may be linked
// into it.
void Mesh::AddIntermediateUser(IntermediateRenderer& renderer)
{
    m_IntermediateUsers.PushBack(renderer.GetMeshHook());
}

// The pointers are cleared after the release because GetSharedTriangleMesh and GetSharedConvexMesh
// take a non-null pointer as ready to use and make a new mesh only for a null one.
void Mesh::ReleaseSharedPhysicsMeshes()
{
    ReleasePhysicsTriangleMesh(m_SharedTriangleMesh);
    m_SharedTriangleMesh = nullptr;
    ReleasePhysicsConvexMesh(m_SharedConvexMesh);
    m_SharedConvexMesh = nullptr;
    m_CookedTriangleStream.reset();
    m_CookedConvexStream.reset();
}

// ---- Loading ----

void Mesh::AwakeOnLoadingThread()
{
    // Cooking here keeps it off the main thread; the after-load step only makes the SDK meshes.
    const Matrix4x4f identity = Matrix4x4f().SetIdentity();
    // Identity and scale type 1 cook the vertices as they are, the same settings
    // GetSharedTriangleMesh uses. The shared mesh is therefore the same whether it was cooked here
    // or on first use.
    if ((m_MeshUsageFlags & kMeshUsageCookTriangles) != 0)
    {
        // The result of the cooking is not looked at here: AwakeAfterLoad judges by the stream's
        // write size and by whether a mesh can be made from it.
        m_CookedTriangleStream.reset(new CookingMemoryStream(nullptr, 0));
        CookPhysicsMesh(false, identity, 1, *m_CookedTriangleStream);
    }
    if ((m_MeshUsageFlags & kMeshUsageCookConvex) != 0)
    {
        m_CookedConvexStream.reset(new CookingMemoryStream(nullptr, 0));
        CookPhysicsMesh(true, identity, 1, *m_CookedConvexStream);
    }
}

void Mesh::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Both caches are derived from m_Skin, which loading may have replaced. GetBoneInfluences
    // rebuilds a cache only when it is empty, so they are emptied here.
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    if (HasSharedPhysicsMesh() && (mode & 1) == 0)
        m_SharedPhysicsMeshesStale = true;
    // A stream that failed to cook holds nothing whole: making a mesh of it fails quietly.
    if (m_CookedTriangleStream != nullptr)
    {
        // An existing shared mesh is kept, as overwriting the pointer would leak it. This step
        // comes after the stale check above, so a mesh made here from the new data is not marked
        // stale.
        if (m_CookedTriangleStream->GetWriteSize() > 0 && m_SharedTriangleMesh == nullptr)
            m_SharedTriangleMesh = ::CreatePhysicsTriangleMesh(*m_CookedTriangleStream);
        // The stream is used up either way; a later wake must not build from old cooked data.
        m_CookedTriangleStream.reset();
    }
    if (m_CookedConvexStream != nullptr)
    {
        if (m_CookedConvexStream->GetWriteSize() > 0 && m_SharedConvexMesh == nullptr)
            m_SharedConvexMesh = ::CreatePhysicsConvexMesh(*m_CookedConvexStream);
        m_CookedConvexStream.reset();
    }
    // Uploads every channel the mesh has right away instead of at its first draw. The missing mask
    // is of no interest, since only channels that are present are asked for.
    uint32_t missing = 0;
    GetUpdatedVBO(GetAvailableChannels(), missing);
}

// ---- Queries ----

const uint8_t* Mesh::GetSubMeshIndexData(int subMesh) const
{
    // The index is not checked, and the pointer lasts only until the index buffer is next resized.
    return m_IndexBuffer.data() + m_SubMeshes[static_cast<size_t>(subMesh)].firstByte;
}

// Positions are reported even for a mesh without vertices; the other bits follow from whether
// their vector is empty. The colour bit can appear without a call to a setter, because
// GetVertexBufferData fills in white when colours are asked for.
uint32_t Mesh::GetAvailableChannels() const
{
    uint32_t channels = kVertexChannelMaskVertex;
    if (!m_Normals.empty())
        channels |= kVertexChannelMaskNormal;
    if (!m_Colors.empty())
        channels |= kVertexChannelMaskColor;
    if (!m_UV.empty())
        channels |= kVertexChannelMaskTexCoord0;
    if (!m_UV1.empty())
        channels |= kVertexChannelMaskTexCoord1;
    if (!m_Tangents.empty())
        channels |= kVertexChannelMaskTangent;
    return channels;
}

// The layout of the result depends on the argument: 4 gives the stored skin, 2 gives pairs of
// weights and bones, and any other value gives one bare bone index per vertex. The two reduced
// forms are built on first request and kept until m_Skin changes. Null means the mesh has no skin.
const void* Mesh::GetBoneInfluences(int bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return m_Skin.data();
    if (bonesPerVertex == 2)
    {
        if (m_CachedSkin2.empty())
        {
            m_CachedSkin2.resize(m_Skin.size());
            for (size_t i = 0; i < m_Skin.size(); ++i)
            {
                const BoneInfluence& source = m_Skin[i];
                // The first two influences are taken as they stand, without a search for the
                // largest. Weights of 0.5 and 0.3 sum to 0.8 and become 0.625 and 0.375, so that
                // the pair adds up to 1 again.
                const float sum = source.weight[0] + source.weight[1];
                // Two zero weights have no share to renormalise; the vertex follows no bone.
                const float scale = sum != 0.0f ? 1.0f / sum : 0.0f;
                m_CachedSkin2[i].weight[0] = source.weight[0] * scale;
                m_CachedSkin2[i].weight[1] = source.weight[1] * scale;
                m_CachedSkin2[i].boneIndex[0] = source.boneIndex[0];
                m_CachedSkin2[i].boneIndex[1] = source.boneIndex[1];
            }
        }
        return m_CachedSkin2.data();
    }
    if (m_CachedSkin1.empty())
    {
        m_CachedSkin1.resize(m_Skin.size());
        // With one bone per vertex the weight is taken as whole, so only the index is kept.
        for (size_t i = 0; i < m_Skin.size(); ++i)
            m_CachedSkin1[i] = m_Skin[i].boneIndex[0];
    }
    return m_CachedSkin1.data();
}

// Checks that each index is below vertexCount. Null indices mean the mesh's own buffer, and count
// and flags are then ignored: SetVertices uses this to test a new vertex count against the
// existing triangles.
bool Mesh::AreIndicesInRange(int vertexCount, const void* indices, int count, uint32_t flags) const
{
    const uint8_t* data = static_cast<const uint8_t*>(indices);
    bool sixteenBit = (flags & kMeshIndices16Bit) != 0;
    size_t indexCount = count > 0 ? static_cast<size_t>(count) : 0;
    if (indices == nullptr)
    {
        data = m_IndexBuffer.data();
        sixteenBit = m_Use16BitIndices != 0;
        indexCount = m_IndexBuffer.size() / static_cast<size_t>(GetIndexSize());
    }
    // A count of zero or less gives a limit of 0, so that any index at all fails while an empty
    // index list still passes.
    const uint32_t limit = vertexCount > 0 ? static_cast<uint32_t>(vertexCount) : 0;
    for (size_t i = 0; i < indexCount; ++i)
    {
        if (ReadIndexAt(data, i, sixteenBit) >= limit)
            return false;
    }
    return true;
}

// Takes a byte offset, unlike ReadIndexAt, which takes an index position; hence the offset goes
// into the pointer and the position is 0. The caller must have checked the range.
uint32_t Mesh::ReadIndex(uint32_t byteOffset) const
{
    return ReadIndexAt(m_IndexBuffer.data() + byteOffset, 0, m_Use16BitIndices != 0);
}

// ---- Triangles ----

void Mesh::AppendSubMeshTriangles(std::vector<int32_t>& out, int subMesh) const
{
    // An index out of bounds logs an error and leaves the output as it was, so GetSubMeshTriangles
    // then returns an empty list.
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorString("Failed getting triangles. Submesh index is out of bounds.");
        return;
    }
    const SubMesh& range = m_SubMeshes[static_cast<size_t>(subMesh)];
    const size_t indexSize = static_cast<size_t>(GetIndexSize());
    // A range outside the index buffer has nothing to give.
    if (range.firstByte > m_IndexBuffer.size() || range.indexCount > (m_IndexBuffer.size() - range.firstByte) / indexSize)
        return;
    const uint8_t* data = m_IndexBuffer.data() + range.firstByte;
    const bool sixteenBit = m_Use16BitIndices != 0;
    if (range.isTriStrip == 0)
    {
        for (uint32_t i = 0; i < range.indexCount; ++i)
            out.push_back(static_cast<int32_t>(ReadIndexAt(data, i, sixteenBit)));
        return;
    }
    // Fewer than three indices make no window at all.
    if (range.indexCount < 3)
        return;
    // An upper bound: a strip of n indices gives at most n - 2 triangles.
    out.reserve(out.size() + static_cast<size_t>(range.indexCount) * 3);
    // The strip 0,1,2,3 gives (0,1,2) for window 0 and, with its first two swapped, (2,1,3) for
    // window 1. The parity comes from k and not from the triangles written, so skipped degenerate
    // windows still count towards it.
    for (uint32_t k = 0; k + 2 < range.indexCount; ++k)
    {
        const int32_t a = static_cast<int32_t>(ReadIndexAt(data, k, sixteenBit));
        const int32_t b = static_cast<int32_t>(ReadIndexAt(data, k + 1, sixteenBit));
        const int32_t c = static_cast<int32_t>(ReadIndexAt(data, k + 2, sixteenBit));
        if (a == b || b == c || a == c)
            continue;
        // Odd windows run the other way round; swapping the first two keeps the strip's winding.
        if ((k & 1) == 0)
            out.insert(out.end(), {a, b, c});
        else
            out.insert(out.end(), {b, a, c});
    }
}

// Joins the sub-meshes in order into one triangle list, with strips unrolled and their degenerate
// windows left out. The sub-mesh borders are lost.
void Mesh::GetTriangles(std::vector<int32_t>& out) const
{
    out.clear();
    for (int i = 0; i < GetSubMeshCount(); ++i)
        AppendSubMeshTriangles(out, i);
}

void Mesh::GetSubMeshTriangles(std::vector<int32_t>& out, int subMesh) const
{
    out.clear();
    AppendSubMeshTriangles(out, subMesh);
}

// Gives the strip's raw indices, including the repeats that form degenerate windows. A sub-mesh
// stored as a triangle list gives an empty result without an error.
void Mesh::GetTriangleStrip(std::vector<int32_t>& out, int subMesh) const
{
    out.clear();
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorString("Failed getting triangles. Submesh index is out of bounds.");
        return;
    }
    const SubMesh& range = m_SubMeshes[static_cast<size_t>(subMesh)];
    const size_t indexSize = static_cast<size_t>(GetIndexSize());
    if (range.isTriStrip == 0 || range.firstByte > m_IndexBuffer.size() ||
        range.indexCount > (m_IndexBuffer.size() - range.firstByte) / indexSize)
        return;
    for (uint32_t i = 0; i < range.indexCount; ++i)
        out.push_back(static_cast<int32_t>(ReadIndex(range.firstByte + i * static_cast<uint32_t>(indexSize))));
}

bool Mesh::GetTriangle(int triangle, int32_t outIndices[3]) const
{
    // The number counts triangles across all sub-meshes after strips are unrolled, so the whole
    // list is built for each call. Code that walks many triangles does better with one call of
    // GetTriangles.
    std::vector<int32_t> triangles;
    GetTriangles(triangles);
    // Triangle 2 needs entries 6 to 8, hence at least 9 in the list. On failure outIndices is left
    // untouched.
    if (triangle < 0 || static_cast<size_t>(triangle) * 3 + 3 > triangles.size())
        return false;
    for (int i = 0; i < 3; ++i)
        outIndices[i] = triangles[static_cast<size_t>(triangle) * 3 + static_cast<size_t>(i)];
    return true;
}

// ---- Device buffer ----

bool Mesh::GetVertexBufferData(VertexStreamData& outVertices, IndexBufferData& outIndices, uint32_t wanted,
                               uint32_t& outMissing)
{
    // Both outputs get pointers into this mesh's own vectors and not copies, so they must be used
    // before the mesh is edited. The function returns false only when the device cannot draw the
    // indices.
    outVertices = VertexStreamData();
    outIndices = IndexBufferData();
    outMissing = 0;

    bool indicesDrawable = true;
    // Remembered for GetSubMesh, which turns byte offsets in the mesh's buffer into offsets in the
    // uploaded one.
    m_DeviceIndexSize = 2;
    if (m_Use16BitIndices != 0)
    {
        outIndices.indices = m_IndexBuffer.data();
        outIndices.count = static_cast<uint32_t>(m_IndexBuffer.size() / 2);
        outIndices.stride = 2;
    }
    else
    {
        // The largest index decides and not the vertex count, so a 32-bit mesh with few vertices
        // still gets narrow indices. An index of 70000 cut to 16 bits would become 4464.
        const size_t count = m_IndexBuffer.size() / 4;
        uint32_t largest = 0;
        for (size_t i = 0; i < count; ++i)
            largest = std::max(largest, ReadIndexAt(m_IndexBuffer.data(), i, false));
        if (largest <= 0xFFFFu)
        {
            // Nothing is lost: narrowed, the indices take half the device memory.
            m_NarrowedIndices.resize(count);
            for (size_t i = 0; i < count; ++i)
                m_NarrowedIndices[i] = static_cast<uint16_t>(ReadIndexAt(m_IndexBuffer.data(), i, false));
            outIndices.indices = m_NarrowedIndices.data();
            outIndices.stride = 2;
        }
        else if (gGraphicsCaps.has32BitIndices)
        {
            m_NarrowedIndices.clear();
            outIndices.indices = m_IndexBuffer.data();
            outIndices.stride = 4;
            m_DeviceIndexSize = 4;
        }
        else
        {
            // Narrowed, the indices would wrap and draw other vertices' triangles.
            indicesDrawable = false;
            // Reported once for each mesh, as GetUpdatedVBO comes here again at every request.
            if (!m_ReportedUndrawableIndices)
            {
                ErrorStringObject(FormatString("Mesh '%s' has more vertices than 16-bit indices address and the "
                                               "graphics device cannot draw 32-bit indices; it is not drawn.",
                                               GetName()),
                                  GetInstanceID());
                m_ReportedUndrawableIndices = true;
            }
        }
        outIndices.count = indicesDrawable ? static_cast<uint32_t>(count) : 0;
    }
    // An empty vector's data pointer may be non-null, so it is replaced to make count and pointer
    // agree.
    if (outIndices.count == 0)
        outIndices.indices = nullptr;

    // Positions are left out quietly when there are none; the channels below set a bit in
    // outMissing instead.
    if ((wanted & kVertexChannelMaskVertex) != 0 && !m_Vertices.empty())
        outVertices.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(m_Vertices.data());
    if ((wanted & kVertexChannelMaskTangent) != 0)
    {
        if (!m_Tangents.empty())
        {
            outVertices.channels[kVertexChannelTangent] = reinterpret_cast<uint8_t*>(m_Tangents.data());
            // The strides are the packed element sizes in bytes: four floats for a tangent, three
            // for a normal, two for a texture coordinate and four bytes for a colour.
            outVertices.channelStrides[kVertexChannelTangent] = 16;
        }
        else
            outMissing |= kVertexChannelMaskTangent;
    }
    if ((wanted & kVertexChannelMaskNormal) != 0)
    {
        if (!m_Normals.empty())
        {
            outVertices.channels[kVertexChannelNormal] = reinterpret_cast<uint8_t*>(m_Normals.data());
            outVertices.channelStrides[kVertexChannelNormal] = 12;
        }
        else
            outMissing |= kVertexChannelMaskNormal;
    }
    if ((wanted & kVertexChannelMaskTexCoord0) != 0)
    {
        if (!m_UV.empty())
        {
            outVertices.channels[kVertexChannelTexCoord0] = reinterpret_cast<uint8_t*>(m_UV.data());
            outVertices.channelStrides[kVertexChannelTexCoord0] = 8;
        }
        else
            outMissing |= kVertexChannelMaskTexCoord0;
    }
    if ((wanted & kVertexChannelMaskTexCoord1) != 0)
    {
        // The first set stands in for a missing second one.
        std::vector<Vector2f>& source = !m_UV1.empty() ? m_UV1 : m_UV;
        // Missing only if both sets are empty.
        if (!source.empty())
        {
            outVertices.channels[kVertexChannelTexCoord1] = reinterpret_cast<uint8_t*>(source.data());
            outVertices.channelStrides[kVertexChannelTexCoord1] = 8;
        }
        else
            outMissing |= kVertexChannelMaskTexCoord1;
    }
    if ((wanted & kVertexChannelMaskColor) != 0)
    {
        // Shaders that read colours get opaque white; the channel then stays, so every later
        // upload and query sees the same mesh.
        if (m_Colors.empty())
            m_Colors.resize(m_Vertices.size(), kOpaqueWhite);
        // Still empty here only if the mesh has no vertices, so a mesh with vertices never reports
        // colours as missing.
        if (!m_Colors.empty())
        {
            outVertices.channels[kVertexChannelColor] = reinterpret_cast<uint8_t*>(m_Colors.data());
            outVertices.channelStrides[kVertexChannelColor] = 4;
        }
        else
            outMissing |= kVertexChannelMaskColor;
    }
    outVertices.vertexCount = static_cast<uint32_t>(m_Vertices.size());
    return indicesDrawable;
}

// Returns the device buffer holding at least the requested channels, and makes or refreshes it as
// needed. Null means nothing can be drawn: no indices, no device, no buffer, or indices too wide
// for the device.
VBO* Mesh::GetUpdatedVBO(uint32_t requested, uint32_t& outMissing)
{
    if (m_IndexBuffer.empty())
        return nullptr;
    if (m_VBO == nullptr)
    {
        GfxDevice* device = GetGfxDevicePointer();
        if (device == nullptr)
            return nullptr;
        m_VBO = device->CreateVBO();
        if (m_VBO == nullptr)
            return nullptr;
    }
    // Channels add up over time. If the buffer holds positions and UV and a caller asks for
    // normals, all three are uploaded, so callers with different needs can share the buffer
    // without swapping it back and forth.
    const uint32_t wanted = m_ChannelsInVBO | requested;
    if (!m_VertexDataDirty && !m_IndexDataDirty && wanted == m_ChannelsInVBO && !m_VBO->IsVertexBufferLost())
    {
        // The missing mask was worked out for every channel in the buffer, and is cut down here to
        // the ones this caller asked about.
        outMissing = m_MissingChannels & requested;
        return m_VBO;
    }
    VertexStreamData vertices;
    IndexBufferData indices;
    uint32_t missing = 0;
    // Nothing is uploaded for indices the device cannot draw; the next request asks again.
    if (!GetVertexBufferData(vertices, indices, wanted, missing))
        return nullptr;
    // A new channel changes the vertex layout and needs an upload even if no vertex was edited;
    // the indices do not depend on the channels.
    if (m_VertexDataDirty || wanted != m_ChannelsInVBO)
        m_VBO->UpdateVertexData(vertices);
    if (m_IndexDataDirty)
        m_VBO->UpdateIndexData(indices);
    // The flags are cleared only now, after the upload. The early returns above leave them set, so
    // the work is still pending at the next request.
    m_ChannelsInVBO = wanted;
    m_VertexDataDirty = false;
    m_IndexDataDirty = false;
    m_MissingChannels = missing;
    // One counter serves all meshes, so stamps can be compared between them. It is raised before
    // use: the first upload gets 1, which leaves 0 for none.
    static uint64_t s_UploadClock = 0;
    m_UploadStamp = ++s_UploadClock;
    outMissing = missing & requested;
    return m_VBO;
}

// Returns a reference into a cache that is resized when the number of sub-meshes changes, so it
// should not be kept across such an edit. The index is not checked. The device index size is set
// by GetVertexBufferData, so the buffer has to be updated first.
const SubMeshDrawRange& Mesh::GetSubMesh(int index) const
{
    if (m_DrawRanges.size() != m_SubMeshes.size())
        m_DrawRanges.resize(m_SubMeshes.size());
    const SubMesh& source = m_SubMeshes[static_cast<size_t>(index)];
    SubMeshDrawRange& range = m_DrawRanges[static_cast<size_t>(index)];
    // Offsets into the uploaded indices, which may be narrower than the mesh's own.
    range.firstIndexByte = source.firstByte / static_cast<uint32_t>(GetIndexSize()) * static_cast<uint32_t>(m_DeviceIndexSize);
    range.indexCount = source.indexCount;
    range.isStrip = source.isTriStrip != 0;
    range.triangleCount = source.triangleCount;
    range.firstVertex = source.firstVertex;
    range.vertexCount = source.vertexCount;
    return range;
}

// Fills a buffer that belongs to the caller. The mesh's own buffer, its dirty flags and its record
// of uploaded channels stay as they are.
bool Mesh::CopyToVBO(uint32_t wanted, uint32_t& outMissing, VBO& target)
{
    if (m_IndexBuffer.empty())
        return false;
    VertexStreamData vertices;
    IndexBufferData indices;
    if (!GetVertexBufferData(vertices, indices, wanted, outMissing))
        return false;
    target.UpdateVertexData(vertices);
    target.UpdateIndexData(indices);
    return true;
}

// The flags are only ever added to, so passing false does not cancel an upload that is still
// pending. The upload itself waits for GetUpdatedVBO.
void Mesh::SetChannelsDirty(bool vertexData, bool indexData)
{
    m_VertexDataDirty |= vertexData;
    m_IndexDataDirty |= indexData;
    NotifyUsers(kDidModifyMesh);
}

// ---- Bounds ----

void Mesh::SetBounds(const AABB& bounds)
{
    // Replaces the box of the whole mesh only; the sub-meshes keep their own.
    m_LocalAABB = bounds;
    NotifyUsers(kDidModifyMeshBounds);
}

// Computes the box of the whole mesh from every vertex, used by a triangle or not, and then the
// box of each sub-mesh. It does not notify anyone: RecalculateBounds and Optimize do so after
// calling it.
void Mesh::ComputeBounds()
{
    if (m_Vertices.empty())
        m_LocalAABB = AABB();
    else
    {
        MinMaxBounds bounds;
        for (const Vector3f& v : m_Vertices)
        {
            bounds.m_Min = Min(bounds.m_Min, v);
            bounds.m_Max = Max(bounds.m_Max, v);
        }
        m_LocalAABB = BoundsFromMinMax(bounds.m_Min, bounds.m_Max);
    }
    for (int i = 0; i < GetSubMeshCount(); ++i)
        RecalculateSubMeshBounds(i);
}

void Mesh::RecalculateBounds()
{
    ComputeBounds();
    NotifyUsers(kDidModifyMeshBounds);
}

// Only vertices that the sub-mesh's indices refer to count. Indices past the vertices are skipped,
// and if none is left, or the range lies outside the buffer, the box is the default one.
void Mesh::RecalculateSubMeshBounds(int subMesh)
{
    SubMesh& range = m_SubMeshes[static_cast<size_t>(subMesh)];
    const size_t indexSize = static_cast<size_t>(GetIndexSize());
    MinMaxBounds bounds;
    bool any = false;
    if (range.firstByte <= m_IndexBuffer.size() &&
        range.indexCount <= (m_IndexBuffer.size() - range.firstByte) / indexSize)
    {
        for (uint32_t i = 0; i < range.indexCount; ++i)
        {
            const uint32_t index = ReadIndex(range.firstByte + i * static_cast<uint32_t>(indexSize));
            if (index >= m_Vertices.size())
                continue;
            bounds.m_Min = Min(bounds.m_Min, m_Vertices[index]);
            bounds.m_Max = Max(bounds.m_Max, m_Vertices[index]);
            any = true;
        }
    }
    range.localAABB = any ? BoundsFromMinMax(bounds.m_Min, bounds.m_Max) : AABB();
}

// The range runs from the smallest to the largest index, gaps included: indices 5, 9 and 7 give
// first vertex 5 and a count of 5. An empty or invalid range gives 0 and 0, since the starting
// values of the search would make nonsense of it.
void Mesh::UpdateSubMeshVertexRange(int subMesh)
{
    SubMesh& range = m_SubMeshes[static_cast<size_t>(subMesh)];
    const size_t indexSize = static_cast<size_t>(GetIndexSize());
    if (range.indexCount == 0 || range.firstByte > m_IndexBuffer.size() ||
        range.indexCount > (m_IndexBuffer.size() - range.firstByte) / indexSize)
    {
        range.firstVertex = 0;
        range.vertexCount = 0;
        return;
    }
    uint32_t smallest = std::numeric_limits<uint32_t>::max();
    uint32_t largest = 0;
    for (uint32_t i = 0; i < range.indexCount; ++i)
    {
        const uint32_t index = ReadIndex(range.firstByte + i * static_cast<uint32_t>(indexSize));
        smallest = std::min(smallest, index);
        largest = std::max(largest, index);
    }
    range.firstVertex = smallest;
    range.vertexCount = largest - smallest + 1;
}

// ---- Users ----

void Mesh::NotifyUsers(const MessageIdentifier& message)
{
    // A user may stop using the mesh while it is told (it unlinks its own node); the walk has
    // already stepped past it then.
    for (Object& user : m_Users.Elements<Object>())
        DispatchMessageToObject(&user, message, MessageArgument());
}

// ---- Editing ----

void Mesh::MarkSharedPhysicsMeshesStale()
{
    // Only a flag is set; the shared meshes are neither released nor cooked again here.
    if (HasSharedPhysicsMesh())
        m_SharedPhysicsMeshesStale = true;
}

void Mesh::Clear()
{
    // One empty sub-mesh remains, so that SetIndices works on the cleared mesh straight away.
    m_SubMeshes.assign(1, SubMesh());
    m_IndexBuffer.clear();
    // A mesh that held 32-bit indices goes back to 16 bits, and SetIndices stores later triangles
    // at that width.
    m_Use16BitIndices = 1;
    m_Vertices.clear();
    m_UV.clear();
    m_UV1.clear();
    m_Colors.clear();
    m_Tangents.clear();
    m_Normals.clear();
    m_Skin.clear();
    m_CollisionVertexCount = 0;
    m_CollisionTriangles.clear();
    m_VertexDataDirty = true;
    m_IndexDataDirty = true;
    NotifyUsers(kDidModifyMesh);
    MarkSharedPhysicsMeshesStale();
}

// Replaces the positions and makes the other channels follow a new count. All refusals come before
// the first change, so false means the mesh is as it was.
bool Mesh::SetVertices(const Vector3f* vertices, int count)
{
    // A negative count, or a count without data, is treated as a request for no vertices.
    if (count < 0 || (count > 0 && vertices == nullptr))
        count = 0;
    const size_t newCount = static_cast<size_t>(count);
    const bool countChanged = newCount != m_Vertices.size();
    bool hadNoVertices = false;
    if (countChanged)
    {
        if (count > kMeshMaxVertexCount)
        {
            ErrorString("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.");
            return false;
        }
        // Shrinking below an index in use is refused, so triangles have to be replaced or cleared
        // before the vertices they refer to. Going to zero vertices therefore works only with an
        // empty index buffer.
        if (!AreIndicesInRange(count, nullptr, 0, 0))
        {
            ErrorString("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced "
                        "by the triangles array.");
            return false;
        }
        // Only channels the mesh already has are resized, which keeps each filled channel as long
        // as the positions.
        ResizeChannel(m_UV, newCount, Vector2f(0.0f, 0.0f));
        ResizeChannel(m_UV1, newCount, Vector2f(0.0f, 0.0f));
        ResizeChannel(m_Colors, newCount, kOpaqueWhite);
        ResizeChannelRepeatingLast(m_Skin, newCount);
        ResizeChannelRepeatingLast(m_Tangents, newCount);
        ResizeChannelRepeatingLast(m_Normals, newCount);
        // Taken before the positions are replaced, as the answer is lost afterwards.
        hadNoVertices = m_Vertices.empty();
    }
    m_Vertices.assign(vertices, vertices + newCount);
    // Bounds are computed only when the mesh gets its first vertices. Later edits keep the old
    // box, and a caller that moves vertices outside it has to call RecalculateBounds or SetBounds.
    if (hadNoVertices)
        RecalculateBounds();
    m_VertexDataDirty = true;
    if (countChanged)
        m_IndexDataDirty = true;
    NotifyUsers(kDidModifyMesh);
    MarkSharedPhysicsMeshesStale();
    return true;
}

namespace
{
// The shared body of the channel setters. Null or an empty array removes the channel, and a count
// other than the vertex count is refused with the channel untouched. Positions must therefore be
// set before any other channel.
template<class T, class Source, class Convert>
bool SetChannel(Mesh& mesh, std::vector<T>& channel, const Source* source, int count, const char* error,
                Convert convert, bool& outChanged)
{
    outChanged = false;
    if (source == nullptr || count <= 0)
    {
        channel.clear();
        return true;
    }
    if (count != mesh.GetVertexCount())
    {
        ErrorString(error);
        return false;
    }
    channel.resize(static_cast<size_t>(count));
    // Each item passes through convert, so that the input type may differ from the stored one, as
    // it does for float colours.
    for (int i = 0; i < count; ++i)
        channel[static_cast<size_t>(i)] = convert(source[i]);
    outChanged = true;
    return true;
}

// The conversion for setters whose input type is already the stored type.
template<class T>
T Identity(const T& value)
{
    return value;
}
} // namespace

// Defines one public setter around SetChannel. The dirty flag is set before users are notified, so
// a user that asks for the device buffer during the message gets the new data.
#define QUARN_MESH_CHANNEL_SETTER(function, type, member, message, convert)                   \
    bool Mesh::function(const type* values, int count)                                          \
    {                                                                                           \
        bool changed = false;                                                                   \
        if (!SetChannel(*this, member, values, count, message, convert, changed))               \
            return false;                                                                       \
        if (changed)                                                                            \
        {                                                                                       \
            m_VertexDataDirty = true;                                                           \
            NotifyUsers(kDidModifyMesh);                                                        \
        }                                                                                       \
        return true;                                                                            \
    }

QUARN_MESH_CHANNEL_SETTER(SetNormals, Vector3f, m_Normals,
                          "Mesh.normals is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          Identity<Vector3f>)
QUARN_MESH_CHANNEL_SETTER(SetTangents, Vector4f, m_Tangents,
                          "Mesh.tangents is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          Identity<Vector4f>)
QUARN_MESH_CHANNEL_SETTER(SetUV, Vector2f, m_UV,
                          "Mesh.uv is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          Identity<Vector2f>)
QUARN_MESH_CHANNEL_SETTER(SetUV1, Vector2f, m_UV1,
                          "Mesh.uv1 is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          Identity<Vector2f>)
QUARN_MESH_CHANNEL_SETTER(SetColorsPacked, ColorRGBA32, m_Colors,
                          "Mesh.colors is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          Identity<ColorRGBA32>)

namespace
{
// The mesh stores colours as four bytes, so float colours lose precision on the way in and do not
// read back exactly.
ColorRGBA32 ColorToBytes(const ColorRGBAf& color)
{
    return ColorRGBA32(NormalizedFloatToByte(color.r), NormalizedFloatToByte(color.g), NormalizedFloatToByte(color.b),
                       NormalizedFloatToByte(color.a));
}
} // namespace

// Writes the same channel as SetColorsPacked; whichever is called last decides the colours.
QUARN_MESH_CHANNEL_SETTER(SetColors, ColorRGBAf, m_Colors,
                          "Mesh.colors is out of bounds. The supplied array needs to be the same size as the "
                          "Mesh.vertices array.",
                          ColorToBytes)

#undef QUARN_MESH_CHANNEL_SETTER

bool Mesh::SetBoneWeights(const BoneInfluence* weights, int count)
{
    if (weights == nullptr || count <= 0)
    {
        m_Skin.clear();
        return true;
    }
    // The skin has one entry per vertex, like the other channels, because GetBoneInfluences gives
    // an array that is read by vertex number.
    if (count != GetVertexCount())
    {
        ErrorString("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the "
                    "Mesh.vertices array.");
        return false;
    }
    m_Skin.assign(weights, weights + count);
    // GetBoneInfluences refills a cache only if it is empty, so leaving these would give the old
    // weights for 2 and 1 bones.
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    // The skin is not part of the device buffer: no dirty flag.
    NotifyUsers(kDidModifyMesh);
    return true;
}

// The count is the number of bones and has nothing to do with the vertices, so there is nothing to
// check it against.
void Mesh::SetBindposes(const Matrix4x4f* bindposes, int count)
{
    if (bindposes == nullptr || count <= 0)
        m_BindPose.clear();
    else
        m_BindPose.assign(bindposes, bindposes + count);
}

// Sets the number of sub-meshes and keeps the index data of those that remain.
void Mesh::SetSubMeshCount(unsigned count)
{
    const size_t current = m_SubMeshes.size();
    if (count == 0)
    {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
    }
    else if (count < current)
    {
        // The index buffer is cut where the first dropped sub-mesh starts. This relies on ranges
        // lying in the buffer in sub-mesh order, as SetIndices leaves them.
        m_IndexBuffer.resize(std::min<size_t>(m_IndexBuffer.size(), m_SubMeshes[count].firstByte));
        m_SubMeshes.resize(count);
    }
    else if (count > current)
    {
        SubMesh empty;
        // New sub-meshes are empty and start at the end of the buffer, so filling one inserts its
        // indices behind the existing ones.
        empty.firstByte = static_cast<uint32_t>(m_IndexBuffer.size());
        m_SubMeshes.resize(count, empty);
    }
}

// Replaces one sub-mesh's indices, converting them to the mesh's index width. The range is resized
// inside the shared buffer and the later sub-meshes are moved with it. Every refusal comes before
// the first change. The source must not point into the mesh's own index buffer, which may be
// reallocated before the source is read.
bool Mesh::SetIndices(const void* indices, unsigned count, unsigned subMesh, unsigned flags)
{
    if (indices == nullptr && count > 0)
    {
        ErrorString("failed setting triangles. triangles is NULL");
        return false;
    }
    if (subMesh >= m_SubMeshes.size())
    {
        ErrorString("Failed setting triangles. Submesh index is out of bounds.");
        return false;
    }
    const bool strip = (flags & kMeshIndicesStrip) != 0;
    // Only a triangle list needs whole groups of three; a strip may have any length.
    if (!strip && count % 3 != 0)
    {
        ErrorString("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        return false;
    }
    // The count is passed on as an int, so larger values are refused first. AreIndicesInRange
    // takes null as a request to check the mesh's own buffer, so an empty call hands it a non-null
    // pointer that is not read.
    if (count > static_cast<unsigned>(std::numeric_limits<int>::max()) ||
        !AreIndicesInRange(GetVertexCount(), indices != nullptr ? indices : "", static_cast<int>(count), flags))
    {
        ErrorString("Failed setting triangles. Some indices are referencing out of bounds vertices.");
        return false;
    }
    const uint32_t indexSize = static_cast<uint32_t>(GetIndexSize());
    SubMesh& range = m_SubMeshes[subMesh];
    // Bring the range to its place after the sub-meshes before it (older data may not be packed).
    range.firstByte = std::min<uint32_t>(range.firstByte, static_cast<uint32_t>(m_IndexBuffer.size()));
    // The stored count may run past the end of the buffer; only bytes that exist can be replaced.
    const size_t oldBytes = std::min<size_t>(static_cast<size_t>(range.indexCount) * indexSize,
                                             m_IndexBuffer.size() - range.firstByte);
    const size_t newBytes = static_cast<size_t>(count) * indexSize;
    // Going from 6 to 3 indices of 16 bits means 12 to 6 bytes, so 6 are erased and whatever
    // follows moves down by 6. Which bytes of the old range go does not matter, as all that remain
    // are overwritten below.
    if (newBytes > oldBytes)
        m_IndexBuffer.insert(m_IndexBuffer.begin() + range.firstByte + static_cast<ptrdiff_t>(oldBytes),
                             newBytes - oldBytes, 0);
    else if (newBytes < oldBytes)
        m_IndexBuffer.erase(m_IndexBuffer.begin() + range.firstByte,
                            m_IndexBuffer.begin() + range.firstByte + static_cast<ptrdiff_t>(oldBytes - newBytes));
    range.indexCount = count;
    range.isTriStrip = flags & kMeshIndicesStrip;
    // Each later start is the end of the range before it. Going upwards matters, since every step
    // uses the start just computed.
    for (size_t j = subMesh + 1; j < m_SubMeshes.size(); ++j)
        m_SubMeshes[j].firstByte = m_SubMeshes[j - 1].firstByte + m_SubMeshes[j - 1].indexCount * indexSize;

    // Taken after the insert or erase, which may have moved the buffer's memory.
    uint8_t* destination = m_IndexBuffer.data() + range.firstByte;
    const uint8_t* source = static_cast<const uint8_t*>(indices);
    const bool source16 = (flags & kMeshIndices16Bit) != 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const uint32_t index = ReadIndexAt(source, i, source16);
        if (indexSize == 2)
        {
            // Indices were checked to be below the vertex count, and SetVertices refuses more than
            // 65000 vertices, so for vertices set that way the value fits 16 bits.
            const uint16_t narrow = static_cast<uint16_t>(index);
            std::memcpy(destination + i * 2, &narrow, 2);
        }
        else
            std::memcpy(destination + i * 4, &index, 4);
    }
    // Twelve list indices are 4 triangles. A strip has to be counted window by window, because its
    // degenerate windows draw nothing.
    range.triangleCount =
        strip ? CountNonDegenerateStripTriangles(destination, count, indexSize == 2) : count / 3;

    if ((flags & kMeshIndicesDontComputeRange) != 0)
    {
        m_SubMeshes[0].firstVertex = 0;
        m_SubMeshes[0].vertexCount = static_cast<uint32_t>(m_Vertices.size());
        m_SubMeshes[0].localAABB = m_LocalAABB;
    }
    else
    {
        // Both read the new indices back from the buffer, so they have to come after the copy.
        UpdateSubMeshVertexRange(static_cast<int>(subMesh));
        RecalculateSubMeshBounds(static_cast<int>(subMesh));
        NotifyUsers(kDidModifyMeshBounds);
    }
    // The collision list is rebuilt from all sub-meshes and not just this one, and so needs the
    // index buffer in its final state.
    if ((flags & kMeshIndicesRebuildCollision) != 0)
        RebuildCollisionTriangles();
    m_IndexDataDirty = true;
    NotifyUsers(kDidModifyMesh);
    return true;
}

// The flags leave out the bit for 16-bit input, since the source holds 32-bit values. A negative
// index reads as a huge unsigned one and is refused by the range check.
bool Mesh::SetTriangles(const int32_t* indices, unsigned count, unsigned subMesh, bool strip)
{
    return SetIndices(indices, count, subMesh, strip ? 6u : 4u);
}

// The same flags as in SetTriangles plus the bit for 16-bit input. This describes the source only:
// the mesh keeps its own index width.
bool Mesh::SetTriangles16(const uint16_t* indices, unsigned count, unsigned subMesh, bool strip)
{
    return SetIndices(indices, count, subMesh, strip ? 7u : 5u);
}

void Mesh::RecalculateNormals()
{
    // Starts from zero so the old normals have no part in the sum, and gives the mesh a normal
    // channel if it had none.
    m_Normals.assign(m_Vertices.size(), Vector3f(0.0f, 0.0f, 0.0f));
    if (!m_Vertices.empty())
    {
        std::vector<int32_t> triangles;
        GetTriangles(triangles);
        const size_t vertexCount = m_Vertices.size();
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            const size_t a = static_cast<size_t>(triangles[t]);
            const size_t b = static_cast<size_t>(triangles[t + 1]);
            const size_t c = static_cast<size_t>(triangles[t + 2]);
            // An index above the signed 32-bit range comes out of GetTriangles negative and turns
            // into a huge number here, so this test catches it too.
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue;
            // Unnormalised: larger faces weigh more.
            const Vector3f face = Cross(m_Vertices[b] - m_Vertices[a], m_Vertices[c] - m_Vertices[a]);
            // Vertices shared by faces collect the sum. Faces of (0,0,2) and (0,2,0) add up to
            // (0,2,2), which becomes about (0, 0.71, 0.71) below.
            m_Normals[a] += face;
            m_Normals[b] += face;
            m_Normals[c] += face;
        }
        for (Vector3f& normal : m_Normals)
        {
            const float length = Magnitude(normal);
            // A vertex that no triangle uses, or whose faces cancel out, keeps a zero normal;
            // dividing by its length would give NaN.
            normal = length > 0.0f ? normal / length : Vector3f(0.0f, 0.0f, 0.0f);
        }
    }
    m_VertexDataDirty = true;
    NotifyUsers(kDidModifyMesh);
}

// Recomputes the bounds and turns triangle lists into strips where Stripify manages it. Sub-meshes
// that are strips already, are empty or cannot be converted stay as they are.
void Mesh::Optimize()
{
    ComputeBounds();
    NotifyUsers(kDidModifyMeshBounds);
    for (int i = 0; i < GetSubMeshCount(); ++i)
    {
        const SubMesh& range = m_SubMeshes[static_cast<size_t>(i)];
        if (range.isTriStrip != 0 || range.indexCount == 0)
            continue;
        std::vector<int32_t> triangles;
        GetSubMeshTriangles(triangles, i);
        std::vector<uint32_t> strip;
        if (!Stripify(reinterpret_cast<const uint32_t*>(triangles.data()), triangles.size(), strip) || strip.empty())
            continue;
        // SetIndices does not resize the sub-mesh array, so the loop and its reference stay valid.
        // The strip comes as 32-bit values and is stored at the mesh's own width.
        SetIndices(strip.data(), static_cast<unsigned>(strip.size()), static_cast<unsigned>(i), 6);
    }
    m_IndexDataDirty = true;
    NotifyUsers(kDidModifyMesh);
}

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix, Mesh& target)
{
    target.m_Vertices.resize(source.m_Vertices.size());
    for (size_t i = 0; i < source.m_Vertices.size(); ++i)
        target.m_Vertices[i] = matrix.MultiplyPoint3(source.m_Vertices[i]);

    // Normals follow the inverse transpose, so they stay perpendicular to stretched surfaces.
    Matrix3x3f normalMatrix(matrix);
    normalMatrix.InvertTranspose();
    // Renormalises, because a scaling matrix changes the length. A result shorter than 0.00001
    // becomes zero instead of being divided by almost nothing.
    auto transformDirection = [&normalMatrix](const Vector3f& direction) {
        const Vector3f transformed = normalMatrix.MultiplyVector3(direction);
        const float length = Magnitude(transformed);
        return length > 0.00001f ? transformed / length : Vector3f(0.0f, 0.0f, 0.0f);
    };
    target.m_Normals.resize(source.m_Normals.size());
    for (size_t i = 0; i < source.m_Normals.size(); ++i)
        target.m_Normals[i] = transformDirection(source.m_Normals[i]);
    target.m_Tangents.resize(source.m_Tangents.size());
    for (size_t i = 0; i < source.m_Tangents.size(); ++i)
    {
        const Vector4f& tangent = source.m_Tangents[i];
        const Vector3f direction = transformDirection(Vector3f(tangent.x, tangent.y, tangent.z));
        // The w component is no part of the direction and is carried over unchanged.
        target.m_Tangents[i] = Vector4f(direction.x, direction.y, direction.z, tangent.w);
    }
    target.m_Use16BitIndices = source.m_Use16BitIndices;
    target.m_IndexBuffer = source.m_IndexBuffer;
    target.m_SubMeshes = source.m_SubMeshes;
    target.m_Skin = source.m_Skin;
    target.m_UV = source.m_UV;
    target.m_UV1 = source.m_UV1;
    target.m_Colors = source.m_Colors;
    target.m_LocalAABB = source.m_LocalAABB;
    target.m_CollisionVertexCount = source.m_CollisionVertexCount;
    target.m_CollisionTriangles = source.m_CollisionTriangles;
    target.m_VertexDataDirty = true;
    target.m_IndexDataDirty = true;
    target.NotifyUsers(kDidModifyMesh);
    target.MarkSharedPhysicsMeshesStale();
}

// Builds the index buffer from the first level of detail only, with one sub-mesh for each of its
// entries. SetIndices checks against the vertex count, so the vertices have to be in place before
// this is called.
void Mesh::BuildFromLegacyMeshData(const LegacyMeshLODList& lods)
{
    m_Use16BitIndices = 1;
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
    if (lods.empty())
        return;
    const std::vector<LegacyMeshFaceData>& entries = lods.front();
    // All sub-meshes are made empty first and then filled in order. An entry that SetIndices
    // refuses leaves its sub-mesh empty and the others keep their numbers.
    SetSubMeshCount(static_cast<unsigned>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const LegacyMeshFaceData& entry = entries[i];
        // Faces are preferred and the strip is used only if there are none. Rounding down to whole
        // triangles, 8 indices to 6 for example, keeps SetIndices from refusing the entry.
        if (!entry.faces.empty())
            SetIndices(entry.faces.data(), static_cast<unsigned>(entry.faces.size() / 3 * 3), static_cast<unsigned>(i),
                       kMeshIndices16Bit);
        else
            SetIndices(entry.strip.data(), static_cast<unsigned>(entry.strip.size()), static_cast<unsigned>(i),
                       kMeshIndices16Bit | kMeshIndicesStrip);
    }
}

// Reverses the bytes of each index for data of the other byte order. The width has to be known
// already: the bytes 01 02 03 04 become 02 01 04 03 with 16-bit indices but 04 03 02 01 with
// 32-bit ones.
void Mesh::SwapIndexBytes()
{
    const size_t indexSize = static_cast<size_t>(GetIndexSize());
    for (size_t i = 0; i + indexSize <= m_IndexBuffer.size(); i += indexSize)
        std::reverse(m_IndexBuffer.begin() + static_cast<ptrdiff_t>(i),
                     m_IndexBuffer.begin() + static_cast<ptrdiff_t>(i + indexSize));
}

// ---- Physics ----

void Mesh::RebuildCollisionTriangles()
{
    // Flattens all sub-meshes into one list of 32-bit indices with strips unrolled, the form the
    // cooking takes.
    std::vector<int32_t> triangles;
    GetTriangles(triangles);
    m_CollisionTriangles.assign(triangles.begin(), triangles.end());
    uint32_t largest = 0;
    for (uint32_t index : m_CollisionTriangles)
        largest = std::max(largest, index);
    // Holds the number of leading vertices the triangles need, not how many differ: indices 0, 1
    // and 7 give 8. Cooking then passes just that many points.
    m_CollisionVertexCount = m_CollisionTriangles.empty() ? 0 : static_cast<int32_t>(largest + 1);
    MarkSharedPhysicsMeshesStale();
}

// Chooses the triangles to cook: the stored collision list if it fits the vertices, otherwise the
// mesh's own triangles. The output may point into scratch, so scratch has to live as long as the
// output is used.
bool Mesh::GetCookableCollisionData(std::vector<uint32_t>& scratch, const uint32_t*& outTriangles,
                                    uint32_t& outIndexCount, uint32_t& outVertexCount) const
{
    const uint32_t vertexCount = static_cast<uint32_t>(m_Vertices.size());
    // True when the stated number of vertices exists and each index lies below it. That is what
    // lets CookPhysicsMesh read the points without checks of its own.
    auto fits = [vertexCount](const std::vector<uint32_t>& triangles, uint32_t usedVertices) {
        if (usedVertices == 0 || usedVertices > vertexCount)
            return false;
        for (uint32_t index : triangles)
        {
            if (index >= usedVertices)
                return false;
        }
        return true;
    };
    const int32_t stored = m_CollisionVertexCount;
    if (m_CollisionTriangles.size() >= 3 && stored > 0 && fits(m_CollisionTriangles, static_cast<uint32_t>(stored)))
    {
        outTriangles = m_CollisionTriangles.data();
        outIndexCount = static_cast<uint32_t>(m_CollisionTriangles.size());
        outVertexCount = static_cast<uint32_t>(stored);
        return true;
    }
    // A mesh without collision data is not cooked at all; the fallback below is only for data that
    // is there but does not fit.
    if (m_CollisionTriangles.size() < 3 || stored <= 0)
        return false;
    // Collision data that points past the vertices (an older or damaged file) would make the
    // cooking read memory that is not the mesh's: the triangles themselves are used instead.
    std::vector<int32_t> triangles;
    GetTriangles(triangles);
    scratch.assign(triangles.begin(), triangles.end());
    uint32_t largest = 0;
    for (uint32_t index : scratch)
        largest = std::max(largest, index);
    // For an index of 0xFFFFFFFF, largest + 1 wraps to 0, which the check refuses as a vertex
    // count of zero.
    if (scratch.size() < 3 || !fits(scratch, largest + 1))
        return false;
    outTriangles = scratch.data();
    outIndexCount = static_cast<uint32_t>(scratch.size());
    outVertexCount = largest + 1;
    return true;
}

// Writes the cooked form to the stream and returns false if there is nothing to cook or the
// cooking fails. It changes no member of the mesh. In scaleType, 2 or 4 cooks transformed points
// and 8 asks for flipped normals; without 2 and 4 the transform is ignored.
bool Mesh::CookPhysicsMesh(bool convex, const Matrix4x4f& transform, int scaleType, CookingMemoryStream& stream) const
{
    std::vector<uint32_t> scratch;
    const uint32_t* collisionTriangles = nullptr;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    if (!GetCookableCollisionData(scratch, collisionTriangles, indexCount, vertexCount))
        return false;

    std::vector<Vector3f> transformed;
    const Vector3f* points = m_Vertices.data();
    if ((scaleType & (2 | 4)) != 0)
    {
        // Only the vertices the collision triangles can reach are transformed, not the whole
        // channel.
        transformed.resize(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i)
            transformed[i] = transform.MultiplyPoint3(m_Vertices[i]);
        points = transformed.data();
    }
    uint32_t triangleCount = indexCount / 3;
    // The cooking refuses a mesh of one triangle; the same triangle twice cooks. The buffer is
    // this call's own: the loading thread and the main thread may cook at once.
    uint32_t twoTriangles[6];
    if (triangleCount == 1)
    {
        for (int i = 0; i < 6; ++i)
            twoTriangles[i] = collisionTriangles[i % 3];
        collisionTriangles = twoTriangles;
        triangleCount = 2;
    }
    // The description only points at the arrays, so they are all locals of this call or members of
    // the mesh and last until the cooking returns.
    CookingMeshDesc desc;
    desc.points = reinterpret_cast<const float*>(points);
    desc.pointCount = vertexCount;
    desc.triangles = collisionTriangles;
    desc.triangleCount = triangleCount;
    desc.flipNormals = (scaleType & 8) != 0;
    return convex ? CookConvexMesh(desc, stream) : CookTriangleMesh(desc, stream);
}

// Cooks and makes a new mesh on each call and keeps no record of it, unlike GetSharedConvexMesh.
// Null means that cooking or creation failed.
PhysicsConvexMesh* Mesh::CreatePhysicsConvexMesh(const Matrix4x4f& transform, int scaleType) const
{
    CookingMemoryStream stream(nullptr, 0);
    if (!CookPhysicsMesh(true, transform, scaleType, stream))
        return nullptr;
    return ::CreatePhysicsConvexMesh(stream);
}

PhysicsTriangleMesh* Mesh::CreatePhysicsTriangleMesh(const Matrix4x4f& transform, int scaleType) const
{
    CookingMemoryStream stream(nullptr, 0);
    if (!CookPhysicsMesh(false, transform, scaleType, stream))
        return nullptr;
    return ::CreatePhysicsTriangleMesh(stream);
}

// Made on first use and then kept until ReleaseSharedPhysicsMeshes. The mesh owns the result, so
// callers must not release it. A failure is not remembered, and each further call cooks again.
PhysicsTriangleMesh* Mesh::GetSharedTriangleMesh()
{
    if (m_SharedTriangleMesh == nullptr)
        m_SharedTriangleMesh = CreatePhysicsTriangleMesh(Matrix4x4f().SetIdentity(), 1);
    return m_SharedTriangleMesh;
}

PhysicsConvexMesh* Mesh::GetSharedConvexMesh()
{
    if (m_SharedConvexMesh == nullptr)
        m_SharedConvexMesh = CreatePhysicsConvexMesh(Matrix4x4f().SetIdentity(), 1);
    return m_SharedConvexMesh;
}

// ---- Per-owner copies ----

Mesh* InstantiateMeshForOwner(Mesh* shared, Component* owner)
{
    // An owner ID of 0 stands for no owner. It must not match below, or two callers without an
    // owner would share one copy.
    const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    // This mesh is already the owner's own copy, so repeated calls do not pile up instances.
    if (shared != nullptr && ownerID != 0 && shared->GetOwnerInstanceID() == ownerID)
        return shared;
    // Only a report: the copy is made all the same.
    if (!IsPlayModeActive())
        ErrorStringObject("Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. "
                          "Please use MeshFilter.sharedMesh instead.",
                          ownerID);
    Mesh* copy = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    if (copy == nullptr)
        return nullptr;
    if (shared != nullptr)
    {
        // The whole stored state: write, read back, reset after copy and wake with mode 4.
        CopyObjectState(*shared, *copy);
        copy->SetName((std::string(shared->GetName()) + " Instance").c_str());
    }
    else
    {
        // Without a source the copy is an empty mesh in its default state, named after the owner's
        // game object.
        copy->ResetToDefaults();
        GameObject* gameObject = owner != nullptr ? owner->GetGameObjectPtr() : nullptr;
        copy->SetName(gameObject != nullptr ? gameObject->GetName() : "");
    }
    // Set after the state has been copied or reset, so that neither step can replace it. This ID
    // is what lets the next call for the same owner return early.
    copy->SetOwnerInstanceID(ownerID);
    // Copying the state has already woken the other kind of copy; waking it here as well would do
    // that work twice.
    if (shared == nullptr)
        copy->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return copy;
}
