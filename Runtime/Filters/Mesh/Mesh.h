#pragma once

// The geometry asset. Every vertex attribute is an array of its own (a channel); one index buffer
// holds the indices of all sub-meshes back to back. Around that data the mesh keeps derived
// state: one device vertex buffer brought up to date lazily when a renderer asks for it, the list
// of users told of every change, two reduced forms of the skin weights, and the collision meshes
// cooked from it for colliders.
//
// Invariant: every non-empty per-vertex channel (normals, tangents, both UV sets, colours, skin)
// has exactly as many entries as m_Vertices; an empty channel means the attribute is absent.
//
// Registered class 43, provided to the engine's class list from this library
// (ProvideMeshClassImplementations, MeshFilter.h). Main thread only, except AwakeOnLoadingThread,
// which runs on the loading thread before the object is handed over and touches only the cooked
// streams.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Component;
class IntermediateRenderer;
class CookingMemoryStream;
class PhysicsConvexMesh;
class PhysicsTriangleMesh;
class VBO;
struct IndexBufferData;
class MessageIdentifier;

// One index range of the mesh; every field 32-bit, in stored order.
struct SubMesh
{
    QUARN_DECLARE_SERIALIZE(SubMesh)

    uint32_t firstByte = 0;     // byte offset of its first index in the index buffer
    uint32_t indexCount = 0;
    uint32_t isTriStrip = 0;    // non-zero: one triangle strip; 0: a triangle list
    uint32_t triangleCount = 0; // list: indexCount / 3; strip: windows with three different indices
    uint32_t firstVertex = 0;   // smallest index used (0 without indices)
    uint32_t vertexCount = 0;   // largest - smallest + 1 (0 without indices)
    AABB localAABB;             // bounds of the vertices it references
};

// The skin weights of one vertex (32 bytes).
struct BoneInfluence
{
    QUARN_DECLARE_SERIALIZE(BoneInfluence)

    float weight[4] = {};
    int32_t boneIndex[4] = {};
};

// The two-bone form: the first two weights renormalised to sum to 1 (16 bytes).
struct BoneInfluence2
{
    float weight[2] = {};
    int32_t boneIndex[2] = {};
};

// The per-LOD face lists of old files: each entry is either a list of triangles (three 16-bit
// indices each) or, without faces, one 16-bit strip. Only the first LOD is used.
struct LegacyMeshFaceData
{
    std::vector<uint16_t> faces;
    std::vector<uint16_t> strip;
};
typedef std::vector<std::vector<LegacyMeshFaceData>> LegacyMeshLODList;

// Flags of Mesh::SetIndices.
enum MeshSetIndicesFlags : uint32_t
{
    kMeshIndices16Bit = 1,
    kMeshIndicesStrip = 2,
    kMeshIndicesRebuildCollision = 4,
    // Terrain geometry: sub-mesh 0 takes the vertex range 0 .. vertex count and the mesh bounds.
    kMeshIndicesDontComputeRange = 16
};

// Bits of m_MeshUsageFlags: which shared collision meshes the loading thread cooks.
enum MeshUsageFlags : int32_t
{
    kMeshUsageCookConvex = 2,
    kMeshUsageCookTriangles = 4
};

// The vertex limit: 16-bit indices address 65,536 vertices, and one value is kept back.
const int kMeshMaxVertexCount = 65535;

class Mesh : public NamedObject, public DrawableMesh
{
    QUARN_DECLARE_OBJECT_CLASS(Mesh, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    Mesh(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Mesh() override;

    void AwakeAfterLoad(int mode) override;
    void AwakeOnLoadingThread() override;
    bool SkipInReferenceWalk() const override { return true; }

    // ---- Data ----
    int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
    const std::vector<Vector3f>& GetVertices() const { return m_Vertices; }
    const std::vector<Vector3f>& GetNormals() const { return m_Normals; }
    const std::vector<Vector4f>& GetTangents() const { return m_Tangents; }
    const std::vector<Vector2f>& GetUV() const { return m_UV; }
    const std::vector<Vector2f>& GetUV1() const { return m_UV1; }
    const std::vector<ColorRGBA32>& GetColors() const { return m_Colors; }
    const std::vector<BoneInfluence>& GetSkin() const { return m_Skin; }
    const std::vector<Matrix4x4f>& GetBindposes() const { return m_BindPose; }
    const std::vector<uint8_t>& GetIndexBuffer() const { return m_IndexBuffer; }
    const std::vector<SubMesh>& GetSubMeshes() const { return m_SubMeshes; }
    const SubMesh& GetSubMeshData(int index) const { return m_SubMeshes[static_cast<size_t>(index)]; }
    const std::vector<uint32_t>& GetCollisionTriangles() const { return m_CollisionTriangles; }
    int GetCollisionVertexCount() const { return m_CollisionVertexCount; }
    const AABB& GetBounds() const { return m_LocalAABB; }
    bool Uses16BitIndices() const { return m_Use16BitIndices != 0; }
    int GetIndexSize() const { return m_Use16BitIndices != 0 ? 2 : 4; }
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t compression) { m_MeshCompression = compression; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
    int32_t GetOwnerInstanceID() const { return m_OwnerInstanceID; }
    void SetOwnerInstanceID(int32_t instanceID) { m_OwnerInstanceID = instanceID; }

    // ---- Queries ----
    int GetSubMeshCount() const override { return static_cast<int>(m_SubMeshes.size()); }
    // The first index of the sub-mesh in the index buffer (no range check).
    const uint8_t* GetSubMeshIndexData(int subMesh) const;
    // Position always; each other channel when its array is non-empty.
    uint32_t GetAvailableChannels() const;
    // 4: the skin itself (BoneInfluence), 2: the two-bone form (BoneInfluence2), anything else one
    // bone index per vertex (int32); built on first request. Null without skin.
    const void* GetBoneInfluences(int bonesPerVertex);
    // True when every index is below vertexCount; with null indices the mesh's own are checked
    // at its own size, else flag bit 1 says they are 16-bit.
    bool AreIndicesInRange(int vertexCount, const void* indices, int count, uint32_t flags) const;

    // ---- Triangles ----
    // Out-of-range sub-meshes log "Failed getting triangles. Submesh index is out of bounds.".
    void GetTriangles(std::vector<int32_t>& out) const;
    void GetSubMeshTriangles(std::vector<int32_t>& out, int subMesh) const;
    void AppendSubMeshTriangles(std::vector<int32_t>& out, int subMesh) const;
    // A strip sub-mesh's indices; empty for a list.
    void GetTriangleStrip(std::vector<int32_t>& out, int subMesh) const;
    bool GetTriangle(int triangle, int32_t outIndices[3]) const;

    // ---- Device buffer ----
    // Describes the mesh's data for an upload of the wanted channels. A wanted colour channel of
    // a mesh without colours is filled with opaque white first, and stays. Indices go to the
    // device as 16-bit values when they fit, else (a 32-bit mesh naming vertices past 65,535) as
    // 32-bit values on a device that draws them; otherwise the description has no indices, and
    // the answer is false after one error naming the mesh.
    bool GetVertexBufferData(VertexStreamData& outVertices, IndexBufferData& outIndices, uint32_t wantedChannels,
                             uint32_t& outMissingChannels);
    // Bytes of one index as the device buffer holds them (2 or 4), as of the last description.
    int GetDeviceIndexSize() const { return m_DeviceIndexSize; }
    // The device buffer holding at least the requested channels after uploading what changed;
    // null without index data, or for indices the device cannot draw. The buffer's channel set
    // only grows.
    VBO* GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outMissingChannels) override;
    const SubMeshDrawRange& GetSubMesh(int index) const override;
    // Fills a buffer someone else owns (the skinned renderer's); the mesh's flags stay.
    bool CopyToVBO(uint32_t wantedChannels, uint32_t& outMissingChannels, VBO& target);
    void SetChannelsDirty(bool vertexData, bool indexData);
    VBO* GetVBO() const { return m_VBO; }
    // A number no other upload of any mesh had, taken each time this mesh's data reaches its
    // device buffer: equal stamps mean the same data was drawn.
    uint64_t GetUploadStamp() const { return m_UploadStamp; }
    uint32_t GetChannelsInVBO() const override { return m_ChannelsInVBO; }
    bool IsVertexDataDirty() const { return m_VertexDataDirty; }
    bool IsIndexDataDirty() const { return m_IndexDataDirty; }

    // ---- Bounds ----
    void SetBounds(const AABB& bounds);
    // The mesh's and every sub-mesh's bounds from the data, silently.
    void ComputeBounds();
    // ComputeBounds, then "OnDidModifyMeshBounds".
    void RecalculateBounds();
    void RecalculateSubMeshBounds(int subMesh);
    void UpdateSubMeshVertexRange(int subMesh);

    // ---- Users ----
    // Users link a node of their own (owner = the user) and unlink it when they stop using the
    // mesh; they hear "OnDidModifyMesh", "OnDidModifyMeshBounds" and "OnDidModifyMeshDelete" in
    // link order.
    void AddUser(IntrusiveListElement<Object>& node) { m_Users.PushBack(node); }
    // A one-frame renderer drawing this mesh; it loses the mesh (OnMeshDestroyed) when the mesh goes.
    void AddIntermediateUser(IntermediateRenderer& renderer);
    void NotifyUsers(const MessageIdentifier& message);

    // ---- Editing (all answer false with one error and no change when the input does not fit) ----
    void Clear();
    bool SetVertices(const Vector3f* vertices, int count);
    bool SetNormals(const Vector3f* normals, int count);
    bool SetTangents(const Vector4f* tangents, int count);
    bool SetUV(const Vector2f* uv, int count);
    bool SetUV1(const Vector2f* uv, int count);
    bool SetColors(const ColorRGBAf* colors, int count);
    bool SetColorsPacked(const ColorRGBA32* colors, int count);
    bool SetBoneWeights(const BoneInfluence* weights, int count);
    void SetBindposes(const Matrix4x4f* bindposes, int count);
    void SetSubMeshCount(unsigned count);
    bool SetIndices(const void* indices, unsigned count, unsigned subMesh, unsigned flags);
    bool SetTriangles(const int32_t* indices, unsigned count, unsigned subMesh, bool strip);
    bool SetTriangles16(const uint16_t* indices, unsigned count, unsigned subMesh, bool strip);
    void RecalculateNormals();
    void Optimize();
    // The scaled copy: positions by the matrix, normals and tangents by its inverse transpose.
    static void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix, Mesh& target);
    void BuildFromLegacyMeshData(const LegacyMeshLODList& lods);
    // Reverses the bytes of every index (a file of the other byte order).
    void SwapIndexBytes();

    // Whole-array access for the readers and the combiner, which keep the channel invariant
    // themselves and set the dirty flags afterwards (SetChannelsDirty).
    std::vector<Vector3f>& GetVerticesForWriting() { return m_Vertices; }
    std::vector<Vector3f>& GetNormalsForWriting() { return m_Normals; }
    std::vector<Vector4f>& GetTangentsForWriting() { return m_Tangents; }
    std::vector<Vector2f>& GetUVForWriting() { return m_UV; }
    std::vector<Vector2f>& GetUV1ForWriting() { return m_UV1; }
    std::vector<ColorRGBA32>& GetColorsForWriting() { return m_Colors; }
    std::vector<BoneInfluence>& GetSkinForWriting() { return m_Skin; }
    std::vector<Matrix4x4f>& GetBindposesForWriting() { return m_BindPose; }
    std::vector<uint8_t>& GetIndexBufferForWriting() { return m_IndexBuffer; }
    std::vector<SubMesh>& GetSubMeshesForWriting() { return m_SubMeshes; }
    std::vector<uint32_t>& GetCollisionTrianglesForWriting() { return m_CollisionTriangles; }
    void SetCollisionVertexCount(int count) { m_CollisionVertexCount = count; }
    void SetUse16BitIndices(bool use16Bit) { m_Use16BitIndices = use16Bit ? 1 : 0; }

    // ---- Physics ----
    // Cooks the collision triangles into the stream; false with fewer than 3 collision indices,
    // without collision vertices, or when the collision data points past the vertices and cannot
    // be rebuilt from the triangles. scaleType: the transform-type bits (2 uniform, 4 non-uniform,
    // 8 mirrored); with 2 or 4 the points are transformed first.
    bool CookPhysicsMesh(bool convex, const Matrix4x4f& transform, int scaleType, CookingMemoryStream& stream) const;
    // The caller owns the result (ReleasePhysicsConvexMesh / ReleasePhysicsTriangleMesh).
    PhysicsConvexMesh* CreatePhysicsConvexMesh(const Matrix4x4f& transform, int scaleType) const;
    PhysicsTriangleMesh* CreatePhysicsTriangleMesh(const Matrix4x4f& transform, int scaleType) const;
    // Cooked at unit scale once and shared; a failure is tried again at the next request.
    PhysicsTriangleMesh* GetSharedTriangleMesh();
    PhysicsConvexMesh* GetSharedConvexMesh();
    bool HasSharedPhysicsMesh() const { return m_SharedTriangleMesh != nullptr || m_SharedConvexMesh != nullptr; }
    bool ArePhysicsMeshesStale() const { return m_SharedPhysicsMeshesStale; }
    // The streams cooked on the loading thread, until the after-load step turns them into meshes.
    const CookingMemoryStream* GetCookedTriangleStream() const { return m_CookedTriangleStream.get(); }
    const CookingMemoryStream* GetCookedConvexStream() const { return m_CookedConvexStream.get(); }
    // The collision list = all triangles of the mesh (strips expanded).
    void RebuildCollisionTriangles();

private:
    // The collision data when it fits the vertices; otherwise rebuilt from the triangles into
    // outTriangles, or false when that does not fit either.
    bool GetCookableCollisionData(std::vector<uint32_t>& scratchTriangles, const uint32_t*& outTriangles,
                                  uint32_t& outTriangleIndexCount, uint32_t& outVertexCount) const;
    void MarkSharedPhysicsMeshesStale();
    uint32_t ReadIndex(uint32_t byteOffset) const;
    void ReleaseSharedPhysicsMeshes();

    uint8_t m_MeshCompression = 0;
    int32_t m_Use16BitIndices = 1;
    int32_t m_MeshUsageFlags = 0;
    std::vector<uint8_t> m_IndexBuffer;
    std::vector<SubMesh> m_SubMeshes;
    std::vector<Matrix4x4f> m_BindPose;
    std::vector<Vector3f> m_Vertices;
    std::vector<BoneInfluence> m_Skin;
    std::vector<BoneInfluence2> m_CachedSkin2;
    std::vector<int32_t> m_CachedSkin1;
    std::vector<Vector2f> m_UV;
    std::vector<Vector2f> m_UV1;
    std::vector<ColorRGBA32> m_Colors;
    std::vector<Vector3f> m_Normals;
    std::vector<Vector4f> m_Tangents;
    AABB m_LocalAABB;
    int32_t m_CollisionVertexCount = 0;
    std::vector<uint32_t> m_CollisionTriangles;
    IntrusiveList m_Users;
    IntrusiveList m_IntermediateUsers;
    int32_t m_OwnerInstanceID = 0;
    VBO* m_VBO = nullptr;
    PhysicsConvexMesh* m_SharedConvexMesh = nullptr;
    PhysicsTriangleMesh* m_SharedTriangleMesh = nullptr;
    std::unique_ptr<CookingMemoryStream> m_CookedConvexStream;
    std::unique_ptr<CookingMemoryStream> m_CookedTriangleStream;
    uint32_t m_ChannelsInVBO = 0;
    uint64_t m_UploadStamp = 0;
    uint32_t m_MissingChannels = 0;
    bool m_VertexDataDirty = true;
    bool m_IndexDataDirty = true;
    bool m_SharedPhysicsMeshesStale = false;
    // What the device sees of each sub-mesh: offsets into the uploaded indices (32-bit meshes
    // whose indices fit 16 bits are narrowed for the upload), refreshed on every query.
    mutable std::vector<SubMeshDrawRange> m_DrawRanges;
    std::vector<uint16_t> m_NarrowedIndices;
    int m_DeviceIndexSize = 2;
    // The one error about indices the device cannot draw was logged.
    bool m_ReportedUndrawableIndices = false;
};

// The mesh that MeshFilter.mesh hands out: the shared mesh itself when it already is this owner's
// copy; else a new run-time copy of its whole stored state named "<name> Instance" (or, without a
// shared mesh, a new empty mesh named after the owner's game object) that records the owner.
// Outside play mode the copy is logged as a leak.
Mesh* InstantiateMeshForOwner(Mesh* shared, Component* owner);
