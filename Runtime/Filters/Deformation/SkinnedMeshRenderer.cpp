/*
 * Deforms skinned meshes on the processor and draws the result from a dynamic vertex buffer owned
 * by each renderer. Renderers that need deforming sit in one shared list; SkinAll prepares a
 * record for each of them, runs the records as jobs and waits, and FinishAll then unmaps the
 * buffers, publishes bounds and frees the records. PrepareSkin maps the buffer and FinishSkin
 * unmaps it, so the two must pair up, with the kernels running in between. Render and the bounds
 * queries take the same steps for one renderer through SkinImmediate when no pass has produced
 * what they need.
 */
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/Filters/Deformation/SkinnedClothLink.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(SkinnedMeshRenderer)

namespace
{
const int kSkinnedMeshRendererVersion = 2;
const uint32_t kNegativeScaleTransformBit = 8;

// A function-local static is constructed at its first use, so the list exists however early a
// renderer links itself into it.
IntrusiveList& GetSkinList()
{
    static IntrusiveList s_SkinList;
    return s_SkinList;
}

// The records of the running pass; the capacity survives from frame to frame.
std::vector<SkinMeshInfo>& GetSkinJobs()
{
    static std::vector<SkinMeshInfo> s_Jobs;
    return s_Jobs;
}

// Null means that SkinAll asks GetJobScheduler instead.
JobScheduler* s_SkinningScheduler = nullptr;

AABB ZeroBox()
{
    return AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

// Kernels exist for these three counts only. With any other value the generic dispatcher finds no
// kernel and writes no vertices, so every count is passed through this test before it reaches a
// record.
bool IsKnownBoneCount(int bonesPerVertex)
{
    return bonesPerVertex == 1 || bonesPerVertex == 2 || bonesPerVertex == 4;
}

// The four handlers adapt the message callback signature to member calls. InitializeClass
// registers them under this class's ID, which is what the unchecked downcast relies on.
void HandleBecameVisible(Object* receiver, int, const MessageArgument&)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnBecameVisible();
}

void HandleBecameInvisible(Object* receiver, int, const MessageArgument&)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnBecameInvisible();
}

void HandleMeshModified(Object* receiver, int, const MessageArgument&)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnMeshModified();
}

void HandleMeshDeleted(Object* receiver, int, const MessageArgument&)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnMeshDeleted();
}
} // namespace

// The box starts dirty, so a new renderer qualifies for the skin list without being visible and
// gets its bounds from its first deformation. The checked counts start at -1, which no real count
// equals, so the first influence check always scans.
SkinnedMeshRenderer::SkinnedMeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererSkinnedMesh, allocator, mode), m_CachedMesh(nullptr), m_AABB(ZeroBox()), m_Quality(0),
      m_UpdateWhenOffscreen(false), m_DirtyAABB(true), m_Visible(false), m_VBODirty(false), m_BecameVisible(false),
      m_VBO(nullptr), m_SourceCapacity(0), m_SourceStride(0), m_ChannelsInVBO(0), m_MissingChannels(0),
      m_Cloth(nullptr), m_MeshUserNode(this), m_SkinListNode(this), m_CheckedBonesPerVertex(-1),
      m_CheckedBoneCount(-1), m_BoneIndicesValid(false), m_PreparedWithClothRoot(false), m_ClothRecordActive(false),
      m_ClothSourceDirty(true)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The buffer can only be handed back while the device exists; after the device is gone the
    // pointer is simply dropped.
    if (m_VBO != nullptr && IsGfxDeviceCreated())
        GetGfxDevice().DeleteVBO(m_VBO);
    m_VBO = nullptr;
    m_SourceVertices.reset();
    m_SourceCapacity = 0;
    // Both nodes are members of this object, so a node left linked would leave the mesh's user
    // list or the skin list pointing into freed memory.
    m_MeshUserNode.Unlink();
    m_SkinListNode.Unlink();
}

template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSkinnedMeshRendererVersion);
    transfer.TransferWithTypeString(m_Quality, "m_Quality", "int", kSimpleEditorMask);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kSimpleEditorMask);
    transfer.AlignStream();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(SkinnedMeshRenderer)

void SkinnedMeshRenderer::InitializeClass()
{
    // Older files stored the mesh as "m_LodMesh" of type "PPtr<LodMesh>", and the off-screen
    // animation switch as "m_Animation".
    SafeBinaryRead::RegisterFieldRename("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    SafeBinaryRead::RegisterFieldRename("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
    SafeBinaryRead::RegisterTypeRename("PPtr<LodMesh>", "PPtr<Mesh>");
    GameObject::RegisterMessageCallback(kClassID, kBecameVisible, &HandleBecameVisible, MessageArgument::kNoParameter);
    GameObject::RegisterMessageCallback(kClassID, kBecameInvisible, &HandleBecameInvisible,
                                        MessageArgument::kNoParameter);
    GameObject::RegisterMessageCallback(kClassID, kDidModifyMesh, &HandleMeshModified, MessageArgument::kNoParameter);
    GameObject::RegisterMessageCallback(kClassID, kDidModifyMeshDelete, &HandleMeshDeleted,
                                        MessageArgument::kNoParameter);
}

void SkinnedMeshRenderer::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    UpdateCachedMesh();
    UpdateSkinListMembership(IsGameObjectActive());
}

void SkinnedMeshRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
}

void SkinnedMeshRenderer::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    m_SkinListNode.Unlink();
}

void SkinnedMeshRenderer::UpdateSceneRegistration()
{
    UpdateSkinListMembership(IsGameObjectActive());
    Super::UpdateSceneRegistration();
}

// ---- Fields ----

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    return m_Mesh.ResolveChecked();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    // Instance ID 0 stands for no mesh.
    m_Mesh.SetInstanceID(mesh != nullptr ? mesh->GetInstanceID() : 0);
    UpdateCachedMesh();
}

// Compares addresses, so calling it again with the same mesh costs nothing and keeps the buffer
// and the bounds. On a change all derived state is marked stale before the new mesh is linked, and
// the old mesh's user node is released even when the new mesh is null.
void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.ResolveChecked();
    if (mesh == m_CachedMesh)
        return;
    m_VBODirty = true;
    m_DirtyAABB = true;
    MarkMeshChanged();
    m_CachedMesh = mesh;
    m_MeshUserNode.Unlink();
    if (mesh == nullptr)
        return;
    mesh->AddUser(m_MeshUserNode);
    // A renderer made at run time has its bounds at once; a loaded one at its first query.
    if (!IsPersistent())
    {
        // The box is thrown away: the call is made for the deformation it starts while the bounds
        // are dirty. That deformation reads m_CachedMesh, which is why the member is set first.
        AABB unused;
        GetLocalAABB(unused);
    }
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    UpdateSkinListMembership(IsGameObjectActive());
    // A renderer that deforms offscreen counts as seen and reports no visibility changes, so
    // nothing else would wake a cloth put to sleep while the renderer was unseen. Switching it off
    // leaves the cloth as it is until the renderer next reports its visibility.
    if (m_UpdateWhenOffscreen && m_Cloth != nullptr)
        m_Cloth->RendererVisibilityChanged(true);
}

// The renderer's own setting wins, then the quality level, then 4. For example, m_Quality 0 with a
// level of 2 blend weights gives 2, while m_Quality 3 without any settings gives 4.
int SkinnedMeshRenderer::GetEffectiveBonesPerVertex() const
{
    if (IsKnownBoneCount(m_Quality))
        return m_Quality;
    // 0, and any value no kernel knows, follow the quality level.
    const QualitySettings* settings = GetQualitySettings();
    const int levelBones = settings != nullptr ? settings->GetCurrent().blendWeights : 4;
    return IsKnownBoneCount(levelBones) ? levelBones : 4;
}

void SkinnedMeshRenderer::UpdateSkinListMembership(bool active)
{
    // A renderer that nobody sees still belongs here while its box is dirty, since only a
    // deformation can produce the box. Once that is done PrepareSkin calls this again and the
    // renderer may drop out.
    const bool member = (m_UpdateWhenOffscreen || m_Visible || m_DirtyAABB) && GetEnabled() && active;
    if (member == m_SkinListNode.IsInList())
        return;
    if (member)
        GetSkinList().PushBack(m_SkinListNode);
    else
        m_SkinListNode.Unlink();
}

int SkinnedMeshRenderer::GetSkinListCount()
{
    return static_cast<int>(GetSkinList().Count());
}

// ---- Skinning ----

bool SkinnedMeshRenderer::FailPreparation()
{
    // The zero box keeps a renderer that cannot be deformed from showing bounds of an earlier
    // pose. m_DirtyAABB is left alone, so a renderer still waiting for its box stays in the list
    // and is tried again in the next pass.
    m_AABB = ZeroBox();
    m_ClothRecordActive = false;
    return false;
}

VBO* SkinnedMeshRenderer::GetOrCreateVBO()
{
    // Without a device no buffer is made and null is returned, which PrepareSkin treats as a
    // failure. A later call tries again.
    if (m_VBO == nullptr && IsGfxDeviceCreated())
    {
        m_VBO = GetGfxDevice().CreateVBO();
        if (m_VBO != nullptr)
        {
            m_VBO->SetUsageHint(kVBOUsageDynamic);
            m_VBO->SetHoldsOwnCopy(true);
        }
    }
    return m_VBO;
}

// Forgets whatever was derived from the mesh's contents: the result of the influence scan and the
// cloth's source copy. It must be called for changes within the same mesh as well, because neither
// cache compares the mesh itself.
void SkinnedMeshRenderer::MarkMeshChanged()
{
    m_CheckedBonesPerVertex = -1;
    m_CheckedBoneCount = -1;
    m_BoneIndicesValid = false;
    m_ClothSourceDirty = true;
}

// Builds the interleaved copy that the kernels read, so that they never have to read from the
// mapped device buffer. It has to be built with the same channels as the buffer, since PrepareSkin
// refuses to deform when the two strides differ.
void SkinnedMeshRenderer::RebuildSourceVertices(Mesh& mesh, uint32_t channels)
{
    VertexStreamData streams;
    IndexBufferData indices;
    mesh.GetVertexBufferData(streams, indices, channels, m_MissingChannels);
    const size_t size = GetInterleavedVertexSize(streams);
    // The allocation only grows; a smaller mesh or channel set reuses it, and m_SourceStride says
    // how much of it is in use.
    if (static_cast<size_t>(m_SourceCapacity) < size)
    {
        m_SourceVertices.reset(new uint8_t[size]);
        m_SourceCapacity = static_cast<int32_t>(size);
    }
    m_SourceStride = static_cast<int32_t>(InterleaveVertexStreams(streams, m_SourceVertices.get()));
}

bool SkinnedMeshRenderer::CheckInfluences(Mesh& mesh, const void* influences, int bonesPerVertex, int boneCount)
{
    // The scan visits every vertex, so its answer is kept for this pair of counts until
    // MarkMeshChanged. A failing mesh therefore reports its error once per change and not once per
    // frame.
    if (m_CheckedBonesPerVertex == bonesPerVertex && m_CheckedBoneCount == boneCount)
        return m_BoneIndicesValid;
    m_CheckedBonesPerVertex = bonesPerVertex;
    m_CheckedBoneCount = boneCount;
    m_BoneIndicesValid = CheckBoneIndices(influences, bonesPerVertex, mesh.GetVertexCount(), boneCount);
    if (!m_BoneIndicesValid)
    {
        ErrorStringObject(FormatString("Skinned mesh renderer \"%s\" is not deformed: mesh \"%s\" has bone indices outside "
                                 "its %d bones.",
                                 GetName(), mesh.GetName(), boneCount),
                          GetInstanceID());
    }
    return m_BoneIndicesValid;
}

// The cloth constrains its particles with deformed normals; a buffer without a normal slot has
// nowhere to put them, so they go to a position-and-normal buffer of the renderer's own. Drawn
// tangents go there too (after the normal): the kernels deform tangents only beside normals, and
// the cloth turns them into root space with the positions.
void SkinnedMeshRenderer::PrepareClothNormals(Mesh& mesh, const SkinMeshInfo& info)
{
    const int vertexCount = info.vertexCount;
    const bool tangents = info.skinTangents;
    // Position and normal take 12 + 12 = 24 bytes, and a four-float tangent makes it 40.
    const size_t stride = tangents ? 40 : 24;
    const size_t bytes = static_cast<size_t>(vertexCount) * stride;
    // The size test also catches tangents being switched on without a mesh change: 100 vertices
    // need 2400 bytes without them and 4000 with them.
    if (m_ClothSourceDirty || m_ClothSource.size() != bytes)
    {
        m_ClothSource.assign(bytes, 0);
        const std::vector<Vector3f>& positions = mesh.GetVertices();
        const std::vector<Vector3f>& normals = mesh.GetNormals();
        const std::vector<Vector4f>& meshTangents = mesh.GetTangents();
        for (int v = 0; v < vertexCount; ++v)
        {
            uint8_t* vertex = &m_ClothSource[static_cast<size_t>(v) * stride];
            std::memcpy(vertex, &positions[static_cast<size_t>(v)], 12);
            // A mesh without normals gives zero normals, which stay zero.
            if (normals.size() == positions.size())
                std::memcpy(vertex + 12, &normals[static_cast<size_t>(v)], 12);
            if (tangents && meshTangents.size() == positions.size())
                std::memcpy(vertex + 24, &meshTangents[static_cast<size_t>(v)], 16);
        }
        m_ClothSourceDirty = false;
    }
    // Resized before its address is taken below. Resizing it again before the cloth has read the
    // vertices could leave the record pointing at released storage.
    m_ClothOutput.resize(bytes);
    // Starting from the drawn record shares its bones, influences and root matrix, so both
    // deformations land in the same space. The bone matrices stay owned by the drawn record, and
    // FreeRecord deletes them through that one alone.
    m_ClothRecord = info;
    m_ClothRecord.inVertices = m_ClothSource.data();
    m_ClothRecord.outVertices = m_ClothOutput.data();
    m_ClothRecord.inStride = static_cast<int>(stride);
    m_ClothRecord.outStride = static_cast<int>(stride);
    m_ClothRecord.normalOffset = 12;
    m_ClothRecord.tangentOffset = 24;
    // With a size of 0 no run is copied, and the offset only names the end of the vertex. The zero
    // size also keeps a 24-byte stride out of the fixed kernels, which would copy 8 bytes beyond
    // each vertex.
    m_ClothRecord.copyOffset = static_cast<int>(stride);
    m_ClothRecord.copySize = 0;
    m_ClothRecord.skinNormals = true;
    m_ClothRecord.skinTangents = tangents;
    m_ClothRecord.outputIsMapped = false;
    // The drawn record already measures the box, from the same positions.
    m_ClothRecord.outBounds = nullptr;
    m_ClothRecordActive = true;
}

void SkinnedMeshRenderer::CopyClothPositionsToDrawnBuffer(const SkinMeshInfo& info)
{
    // The cloth wrote its particles (and turned the tangents) in the stand-in buffer; the drawn
    // buffer has no normal slot, so the positions and any tangents go over, while it is mapped.
    if (!m_ClothRecordActive || !info.outputIsMapped || info.outVertices == nullptr || m_VBO == nullptr ||
        !m_VBO->IsVertexStreamMapped())
        return;
    const size_t clothStride = static_cast<size_t>(m_ClothRecord.outStride);
    const bool tangents = info.skinTangents && m_ClothRecord.skinTangents;
    // Limited by both the drawn record and the cloth output, so neither buffer is overrun if their
    // vertex counts differ. A negative count becomes 0.
    const size_t vertexCount =
        std::min(static_cast<size_t>(std::max(info.vertexCount, 0)), m_ClothOutput.size() / clothStride);
    for (size_t v = 0; v < vertexCount; ++v)
    {
        uint8_t* drawn = info.outVertices + v * static_cast<size_t>(info.outStride);
        const uint8_t* cloth = &m_ClothOutput[v * clothStride];
        std::memcpy(drawn, cloth, 12);
        if (tangents)
            std::memcpy(drawn + info.tangentOffset, cloth + m_ClothRecord.tangentOffset, 16);
    }
}

// Fills info for one deformation. After true the caller must deform, call FinishSkin and then
// FreeRecord, because the buffer may be mapped and the record owns raw arrays. After false nothing
// is mapped or owned and info may be half filled, so it must not be deformed.
bool SkinnedMeshRenderer::PrepareSkin(uint32_t requestedChannels, SkinMeshInfo& info, int flags)
{
    m_BecameVisible = false;
    m_ClothRecordActive = false;
    m_PreparedWithClothRoot = false;
    info = SkinMeshInfo();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSkin().empty())
        return FailPreparation();
    const int vertexCount = mesh->GetVertexCount();
    if (static_cast<int>(mesh->GetSkin().size()) != vertexCount)
        return FailPreparation();
    VBO* vbo = GetOrCreateVBO();
    if (vbo == nullptr)
        return FailPreparation();

    // The set of channels only grows: a buffer with position and normal that is asked for position
    // and a texture coordinate gets all three. Draws that alternate between two sets thus settle
    // on one buffer instead of rebuilding it each time.
    uint32_t channels = (requestedChannels | m_ChannelsInVBO) & kVertexChannelMaskAll;
    // The kernels read the position at the start of every vertex.
    if (channels != 0)
        channels |= kVertexChannelMaskVertex;
    // The device buffer and the source copy are rebuilt together, so they keep one layout.
    // Otherwise the buffer is reused and only its deformed contents are rewritten.
    if (channels != 0 && (m_VBODirty || channels != m_ChannelsInVBO || vbo->IsVertexBufferLost()))
    {
        m_ChannelsInVBO = channels;
        m_VBODirty = false;
        mesh->CopyToVBO(channels, m_MissingChannels, *vbo);
        RebuildSourceVertices(*mesh, channels);
    }

    const int boneCount = static_cast<int>(m_Bones.size());
    std::unique_ptr<Matrix4x4f[]> boneMatrices(boneCount > 0 ? new Matrix4x4f[static_cast<size_t>(boneCount)] : nullptr);
    bool anyBone = false;
    for (int i = 0; i < boneCount; ++i)
    {
        // Influences name bones by position in this array, so a missing bone keeps its slot and
        // gets the identity; skipping it would shift the bones after it.
        Transform* bone = m_Bones[static_cast<size_t>(i)].ResolveChecked();
        if (bone != nullptr)
        {
            boneMatrices[static_cast<size_t>(i)] = bone->GetLocalToWorldMatrix();
            anyBone = true;
        }
        else
            boneMatrices[static_cast<size_t>(i)].SetIdentity();
    }
    // Also covers an empty bone list, where the loop never runs.
    if (!anyBone)
        return FailPreparation();

    info.bonesPerVertex = GetEffectiveBonesPerVertex();

    Transform* transform = GetGameObjectPtr() != nullptr ? QueryComponent<Transform>() : nullptr;
    Vector3f position(0, 0, 0);
    Quaternionf rotation = Quaternionf::identity();
    if (transform != nullptr)
        transform->GetPositionAndRotation(position, rotation);
    // In play mode a cloth gets vertices relative to the transform's position but in world
    // orientation. With the transform at (10, 0, 0), a vertex at world (11, 2, 0) arrives as (1,
    // 2, 0) however the transform is turned. Root space would undo the rotation too, which
    // FinishSkin later does for the box.
    if (m_Cloth != nullptr && IsPlayModeActive() && (flags & kPrepareInRootSpace) == 0)
    {
        info.rootMatrix.SetTranslate(-position);
        m_PreparedWithClothRoot = true;
    }
    else
        info.rootMatrix.SetTRInverse(position, rotation);

    const std::vector<Matrix4x4f>& bindPoses = mesh->GetBindposes();
    info.bindPoses = bindPoses.empty() ? nullptr : bindPoses.data();
    // At least one bone has resolved by now, so an empty bind pose list fails here as well.
    if (static_cast<int>(bindPoses.size()) != boneCount)
    {
        ErrorStringObject("Number of bind poses doesn't match number of bones in skinned mesh.", GetInstanceID());
        return FailPreparation();
    }

    const void* influences = mesh->GetBoneInfluences(info.bonesPerVertex);
    // The kernels index the skin matrices without any test, so an index outside the bones must be
    // stopped here, before the buffer is mapped.
    if (!CheckInfluences(*mesh, influences, info.bonesPerVertex, boneCount))
        return FailPreparation();

    // Channels that were asked for but that the mesh lacks take up no space in the vertex.
    const uint32_t outChannels = m_ChannelsInVBO & ~m_MissingChannels;
    info.boneCount = boneCount;
    info.vertexCount = vertexCount;
    info.influences = influences;
    if (outChannels != 0)
    {
        VertexStreamData mapped;
        if (!vbo->MapVertexStream(mapped))
            return FailPreparation();
        // The mapping must hold every vertex in the layout of the source copy; anything else would
        // have the kernels write past the buffer.
        const bool fits = mapped.channels[kVertexChannelVertex] != nullptr &&
                          mapped.vertexCount >= static_cast<uint32_t>(vertexCount) &&
                          mapped.GetChannelStride(kVertexChannelVertex) == static_cast<uint32_t>(m_SourceStride) &&
                          GetVertexChannelsStride(outChannels) == static_cast<uint32_t>(m_SourceStride);
        if (!fits)
        {
            vbo->UnmapVertexStream();
            return FailPreparation();
        }
        info.outputIsMapped = true;
        info.inVertices = m_SourceVertices.get();
        info.inStride = m_SourceStride;
        info.outVertices = mapped.channels[kVertexChannelVertex];
        info.outStride = m_SourceStride;
        // Walks the channels in buffer order and adds up the sizes of those present. An absent
        // normal still gets the offset where it would have been, which is where the copied run
        // then begins.
        int offset = 0;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if (channel == kVertexChannelNormal)
                info.normalOffset = offset;
            if (channel == kVertexChannelTangent)
                info.tangentOffset = offset;
            if ((outChannels & (1u << channel)) != 0)
                offset += static_cast<int>(GetVertexChannelSize(channel));
        }
        // The run starts at the normal's place and shrinks by what the kernels write. A 32-byte
        // vertex with a normal and no tangent gives offset 12 and size 20, then offset 24 and size
        // 8, which the fast kernels accept. Taking 16 bytes off the end for a tangent requires the
        // tangent to be the last channel.
        info.copyOffset = info.normalOffset;
        info.copySize = offset - info.normalOffset;
        info.skinNormals = (outChannels & kVertexChannelMaskNormal) != 0;
        if (info.skinNormals)
        {
            info.copyOffset += 12;
            info.copySize -= 12;
        }
        info.skinTangents = (outChannels & kVertexChannelMaskTangent) != 0;
        if (info.skinTangents)
            info.copySize -= 16;
    }
    else
    {
        // No draw has asked for channels yet: positions only, into a buffer of the record's own.
        info.inVertices = reinterpret_cast<const uint8_t*>(mesh->GetVertices().data());
        info.inStride = 12;
        // Owned by the record: FreeRecord deletes it because outputIsMapped stays false. These
        // positions are never drawn; the deformation serves the bounds, and the cloth through its
        // own buffer.
        info.outVertices = new uint8_t[static_cast<size_t>(vertexCount) * 12];
        info.outStride = 12;
    }

    // The box is measured only when wanted, since a record with outBounds set is always sent to
    // the generic kernels. A renderer that is merely visible keeps the box it has.
    if (m_DirtyAABB || m_UpdateWhenOffscreen)
    {
        // The job writes straight into this member, so the renderer must outlive the job and the
        // box must not be read until the job is done.
        info.outBounds = &m_AABB;
        m_DirtyAABB = false;
        UpdateSkinListMembership(IsGameObjectActive());
    }
    // Released only after the last failing return; until then the unique_ptr frees the matrices on
    // every early exit.
    info.boneWorldMatrices = boneMatrices.release();
    info.renderer = this;
    if (m_Cloth != nullptr && !info.skinNormals)
        PrepareClothNormals(*mesh, info);
    return true;
}

void SkinnedMeshRenderer::FinishSkin(SkinMeshInfo& info)
{
    // Comes before the bounds test, because a mapped buffer has to be released whether or not a
    // box was asked for.
    if (info.outputIsMapped && m_VBO != nullptr && m_VBO->IsVertexStreamMapped())
        m_VBO->UnmapVertexStream();
    if (info.outBounds == nullptr)
        return;
    // Bounds deformed in the cloth's space (world orientation) are turned back into root space,
    // once, and only when they were deformed there.
    if (m_PreparedWithClothRoot)
    {
        // The cloth's space already has its origin at the transform, so only the rotation is
        // undone and the translation is zero.
        if (Transform* transform = QueryComponent<Transform>())
            m_AABB = InverseTransformAABBByRotationTranslation(m_AABB, transform->GetRotation(), Vector3f(0, 0, 0));
        m_PreparedWithClothRoot = false;
    }
    BoundsChanged();
}

// A mapped output belongs to the vertex buffer and is only forgotten here. The cloth record is
// switched off too, as it still points at the bone matrices just deleted.
void SkinnedMeshRenderer::FreeRecord(SkinMeshInfo& info)
{
    delete[] info.boneWorldMatrices;
    info.boneWorldMatrices = nullptr;
    if (!info.outputIsMapped)
        delete[] info.outVertices;
    info.outVertices = nullptr;
    if (info.renderer != nullptr)
        info.renderer->m_ClothRecordActive = false;
}

// Prepare, deform, finish and free on the calling thread. Root space is forced because the result
// is drawn or measured at once and never handed to the cloth.
void SkinnedMeshRenderer::SkinImmediate(uint32_t requestedChannels, int flags)
{
    SkinMeshInfo info;
    if (!PrepareSkin(requestedChannels, info, flags | kPrepareInRootSpace))
        return;
    SkinJob(&info);
    FinishSkin(info);
    FreeRecord(info);
}

// Runs on a worker or on the calling thread. The cloth's record is deformed in the same job, so
// waiting for the drawn vertices also covers the cloth's.
int32_t SkinnedMeshRenderer::SkinJob(void* record)
{
    const SkinMeshInfo& info = *static_cast<SkinMeshInfo*>(record);
    DeformSkinnedMesh(info);
    SkinnedMeshRenderer* renderer = info.renderer;
    if (renderer != nullptr && renderer->m_ClothRecordActive)
        DeformSkinnedMesh(renderer->m_ClothRecord);
    return 0;
}

// In play mode each pass takes only the renderers with or without a cloth; outside it, either pass
// takes them all. The records stay in the shared vector for FinishAll, which must run before the
// next SkinAll: clearing the vector frees neither their arrays nor their mappings.
void SkinnedMeshRenderer::SkinAll(bool clothPass)
{
    std::vector<SkinMeshInfo>& jobs = GetSkinJobs();
    jobs.clear();
    jobs.reserve(8);
    const bool playing = IsPlayModeActive();
    size_t prepared = 0;
    IntrusiveListNode* node = GetSkinList().GetFirst();
    IntrusiveListNode* head = &GetSkinList().GetHead();
    while (node != nullptr && node != head)
    {
        // Preparing may take the renderer out of the list.
        IntrusiveListNode* next = node->GetNext();
        SkinnedMeshRenderer* renderer = static_cast<IntrusiveListElement<SkinnedMeshRenderer>*>(node)->GetOwner();
        node = next;
        if ((renderer->m_Cloth != nullptr) != clothPass && playing)
            continue;
        // A failed preparation does not advance the count, so its slot is used again. If the
        // second of three renderers fails, the third fills slot 1 and prepared ends at 2; the
        // resize after the loop drops a failed slot left at the end.
        if (jobs.size() <= prepared)
            jobs.emplace_back();
        if (renderer->PrepareSkin(renderer->m_ChannelsInVBO, jobs[prepared], 0))
            ++prepared;
    }
    jobs.resize(prepared);

    // Every record exists before the first job is queued, so none moves while jobs run.
    JobScheduler* scheduler = s_SkinningScheduler != nullptr ? s_SkinningScheduler : GetJobScheduler();
    const int group = scheduler != nullptr && !jobs.empty() ? scheduler->CreateJobGroup() : -1;
    if (group < 0)
    {
        // No scheduler or no free group: the records are deformed here, before anything is finished.
        for (SkinMeshInfo& record : jobs)
            SkinJob(&record);
    }
    else
    {
        for (SkinMeshInfo& record : jobs)
        {
            // A job the queue refused is not counted by the group; it runs here instead.
            if (!scheduler->AddJobToGroup(group, &SkinJob, &record, nullptr))
                SkinJob(&record);
        }
        // The cloth hand-over below and FinishAll read what the jobs write, and FreeRecord deletes
        // what they read, so nothing may go on before every job has ended.
        scheduler->WaitForJobGroup(group);
    }

    if (!clothPass)
        return;
    for (SkinMeshInfo& record : jobs)
    {
        SkinnedMeshRenderer* renderer = record.renderer;
        // Outside play mode the cloth pass also prepares renderers that have no cloth.
        if (renderer->m_Cloth == nullptr)
            continue;
        // The drawn buffer serves the cloth when it has normals; otherwise the renderer's own
        // position-and-normal buffer takes its place. Either way the cloth gets interleaved
        // pointers sharing one stride.
        if (renderer->m_ClothRecordActive)
        {
            const SkinMeshInfo& cloth = renderer->m_ClothRecord;
            const uint8_t* vertices = renderer->m_ClothOutput.data();
            renderer->m_Cloth->ReceiveSkinnedVertices(vertices, vertices + cloth.normalOffset,
                                                      cloth.skinTangents ? vertices + cloth.tangentOffset : nullptr,
                                                      cloth.outStride, record.vertexCount);
        }
        else
        {
            renderer->m_Cloth->ReceiveSkinnedVertices(
                record.outVertices, record.outVertices + record.normalOffset,
                record.skinTangents ? record.outVertices + record.tangentOffset : nullptr, record.outStride,
                record.vertexCount);
        }
    }
}

void SkinnedMeshRenderer::SetSkinningJobScheduler(JobScheduler* scheduler)
{
    s_SkinningScheduler = scheduler;
}

// Must be given the same clothPass as the SkinAll before it. Keeping the two apart leaves room for
// the cloth to work on the vertices while the buffers are still mapped.
void SkinnedMeshRenderer::FinishAll(bool clothPass)
{
    std::vector<SkinMeshInfo>& jobs = GetSkinJobs();
    const bool playing = IsPlayModeActive();
    for (SkinMeshInfo& record : jobs)
    {
        // Has to come before FinishSkin, which unmaps the buffer this writes to.
        if (clothPass)
            record.renderer->CopyClothPositionsToDrawnBuffer(record);
        if ((record.renderer->m_Cloth != nullptr) == clothPass || !playing)
            record.renderer->FinishSkin(record);
    }
    for (SkinMeshInfo& record : jobs)
        FreeRecord(record);
}

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes()
{
    SkinAll(false);
    FinishAll(false);
}

// ---- Render interface ----

void SkinnedMeshRenderer::Render(int subsetIndex, const ChannelBindings& channels)
{
    if (m_CachedMesh == nullptr)
        return;
    const uint32_t requested = channels.GetSourceChannelMask();
    // Deforms here only if the buffer cannot serve this draw: a channel is missing, the mesh has
    // changed, or the renderer has just come into view and no pass has deformed it since.
    // Requesting mask 5 from a buffer holding 1 leaves 4, so the mesh is deformed again with the
    // added channel.
    if ((requested & ~m_ChannelsInVBO) != 0 || m_BecameVisible || m_VBODirty)
        SkinImmediate(requested, 0);
    if (m_VBO == nullptr)
        return;
    DrawMeshSubsetWithVBO(*m_VBO, *m_CachedMesh, channels, subsetIndex, m_MissingChannels,
                          m_ChannelsInVBO & ~m_MissingChannels);
}

// The first query after the box went stale pays for a whole deformation. If that fails, the caller
// gets the zero box and the next query tries again.
void SkinnedMeshRenderer::GetLocalAABB(AABB& outBox)
{
    if (m_DirtyAABB)
    {
        const uint32_t mask = m_CachedMesh != nullptr
                                  ? m_CachedMesh->GetAvailableChannels() &
                                        (kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0)
                                  : kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0;
        SkinImmediate(mask, 0);
    }
    outBox = m_AABB;
}

void SkinnedMeshRenderer::GetWorldAABB(AABB& outBox)
{
    Vector3f position(0, 0, 0);
    Quaternionf rotation = Quaternionf::identity();
    if (Transform* transform = QueryComponent<Transform>())
        transform->GetPositionAndRotation(position, rotation);
    AABB local;
    GetLocalAABB(local);
    // Rotation and position are enough: the bone matrices have already put any scale into the
    // deformed vertices, and root space removes none of it.
    outBox = TransformAABBByRotationTranslation(local, rotation, position);
}

void SkinnedMeshRenderer::UpdateSceneSlot(SceneSlot& slot, int flags)
{
    // The base keeps the slot's "OnWillRenderObject" flag; matrix and bounds are the root space's.
    Super::UpdateSceneSlot(slot, flags & ~(kSceneSlotNeedsMatrix | kSceneSlotNeedsBounds));
    Transform* transform = GetRenderingTransform();
    if ((flags & kSceneSlotNeedsMatrix) != 0)
    {
        if (transform != nullptr)
        {
            // A scale in this matrix would be applied a second time, for the same reason as in
            // GetWorldAABB. Of the scale type only the one masked bit is passed on.
            slot.worldMatrix = transform->GetLocalToWorldMatrixNoScale();
            slot.transformType = static_cast<uint16_t>(transform->GetScaleType() & kNegativeScaleTransformBit);
        }
        else
        {
            slot.worldMatrix.SetIdentity();
            slot.transformType = 0;
        }
        slot.inverseScale = 1.0f;
    }
    // Copies the stored box as it is and starts no deformation.
    if ((flags & kSceneSlotNeedsBounds) != 0)
        slot.bounds = m_AABB;
}

// ---- Messages ----

void SkinnedMeshRenderer::OnBecameVisible()
{
    // Recorded even when the rest is skipped, so the list membership comes out right if offscreen
    // updating is switched off later.
    m_Visible = true;
    if (m_UpdateWhenOffscreen)
        return;
    UpdateSkinListMembership(IsGameObjectActive());
    // Makes Render deform at once if the draw comes before the next pass; PrepareSkin clears it.
    m_BecameVisible = true;
    if (m_Cloth != nullptr)
        m_Cloth->RendererVisibilityChanged(true);
}

void SkinnedMeshRenderer::OnBecameInvisible()
{
    m_Visible = false;
    if (m_UpdateWhenOffscreen)
        return;
    UpdateSkinListMembership(IsGameObjectActive());
    if (m_Cloth != nullptr)
        m_Cloth->RendererVisibilityChanged(false);
}

// The mesh is still the same object, so UpdateCachedMesh would notice nothing. The flag has the
// next preparation rebuild both the device buffer and the source copy.
void SkinnedMeshRenderer::OnMeshModified()
{
    m_VBODirty = true;
    MarkMeshChanged();
}

void SkinnedMeshRenderer::OnMeshDeleted()
{
    // The mesh unlinks the node itself.
    m_CachedMesh = nullptr;
    // With the cached pointer null, Render returns early and PrepareSkin fails. The buffer needs
    // no flag here, because UpdateCachedMesh marks it dirty as soon as another mesh is found.
    MarkMeshChanged();
}

bool ProvideSkinnedMeshClasses()
{
    return ProvideEngineClassImplementation(ClassID::SkinnedMeshRenderer, &SkinnedMeshRenderer::RegisterClass,
                                            &SkinnedMeshRenderer::InitializeClass, nullptr);
}
