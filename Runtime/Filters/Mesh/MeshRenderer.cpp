/*
 * Draws the mesh behind m_Mesh through a cached pointer that UpdateCachedMesh renews, linking this
 * renderer into the mesh's user list. Transform and mesh messages do little work themselves: they
 * mostly set m_ScaledMeshDirty and m_MeshWasModified, and the next GetMeshForRendering acts on
 * them. Both draw paths, Render for one subset and RenderMultiple for a run of entries, get their
 * mesh there. Non-empty subset indices mark a statically batched renderer, which skips the scale
 * check, takes its bounds from its own sub-meshes and reports a batch ID. InitializeClass must
 * have run before messages or the mesh filter can reach a renderer.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MeshRenderer)

namespace
{
// This handler and the three below are registered for this class's ID, which is what makes their
// casts valid.
void HandleTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    static_cast<MeshRenderer*>(receiver)->OnTransformChangedMask(argument.GetInt());
}

void HandleMeshBoundsChanged(Object* receiver, int, const MessageArgument&)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshBoundsChanged();
}

void HandleMeshDeleted(Object* receiver, int, const MessageArgument&)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshDeleted();
}

void HandleMeshModified(Object* receiver, int, const MessageArgument&)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshModified();
}

// Half of the pair given to MeshFilter. It returns the ID of the reference without resolving it,
// so comparing meshes does not load one.
int32_t GetRendererMesh(Component& user)
{
    return static_cast<MeshRenderer&>(user).GetSharedMesh().GetInstanceID();
}

void SetRendererMesh(Component& user, int32_t meshInstanceID)
{
    static_cast<MeshRenderer&>(user).SetSharedMesh(meshInstanceID);
}

// Adapts the unsigned transform type of the batch walk to the int that SetupObjectMatrix is given.
void SetupBatchObjectMatrix(const Matrix4x4f& matrix, uint32_t transformType)
{
    SetupObjectMatrix(matrix, static_cast<int>(transformType));
}

// The items of the batch walk, kept between frames so that a frame's draws allocate nothing once
// the longest run has been seen.
std::vector<MeshBatchItem>& GetBatchItemScratch()
{
    // One list shared by all renderers, so its contents hold only for the RenderMultiple call that
    // filled it.
    static std::vector<MeshBatchItem> s_Items;
    return s_Items;
}
} // namespace

// The dirty flag starts true, so the first request for a mesh looks at the scale.
MeshRenderer::MeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererMesh, allocator, mode), m_MeshUserNode(this), m_CachedMesh(nullptr),
      m_ScaledMeshDirty(true), m_MeshWasModified(false)
{
}

MeshRenderer::~MeshRenderer()
{
    m_CustomProperties.reset();
    m_ScaledMesh.Release();
    // After this the mesh's user list no longer leads to this object.
    m_MeshUserNode.Unlink();
}

// m_Mesh is not stored here; the mesh filter stores the reference and hands it over through
// SetRendererMesh.
template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

QUARN_IMPLEMENT_TRANSFER(MeshRenderer)

void MeshRenderer::InitializeClass()
{
    // Only this message carries an int: the mask that tells a change of scale from other changes.
    GameObject::RegisterMessageCallback(kClassID, kTransformChanged, &HandleTransformChanged,
                                        MessageArgument::kIntParameter);
    GameObject::RegisterMessageCallback(kClassID, kDidModifyMeshBounds, &HandleMeshBoundsChanged,
                                        MessageArgument::kNoParameter);
    GameObject::RegisterMessageCallback(kClassID, kDidModifyMeshDelete, &HandleMeshDeleted,
                                        MessageArgument::kNoParameter);
    GameObject::RegisterMessageCallback(kClassID, kDidModifyMesh, &HandleMeshModified, MessageArgument::kNoParameter);
    MeshFilter::SetMeshUserAccess(kClassID, &GetRendererMesh, &SetRendererMesh);
    // The render loops hand runs of mesh-renderer draws to the mesh batching.
    SetMeshRunFunction(&MeshRenderer::RenderMultiple);
}

void MeshRenderer::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    UpdateCachedMesh();
}

void MeshRenderer::SetSharedMesh(int32_t meshInstanceID)
{
    m_Mesh.SetInstanceID(meshInstanceID);
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.ResolveChecked();
    // The same mesh object keeps its link, its flags and its scaled copy, so repeated calls are
    // cheap.
    if (mesh == m_CachedMesh)
        return;
    m_ScaledMeshDirty = true;
    // Marks the source as changed, because an existing scaled copy was made from the previous
    // mesh.
    m_MeshWasModified = true;
    m_CachedMesh = mesh;
    // The single node can sit in one mesh's list at a time, so it leaves the old list before
    // joining the new one.
    m_MeshUserNode.Unlink();
    if (mesh != nullptr)
        mesh->AddUser(m_MeshUserNode);
    // Comes last because GetLocalAABB reads m_CachedMesh.
    BoundsChanged();
}

Mesh* MeshRenderer::GetMeshForRendering()
{
    if (m_CachedMesh == nullptr)
        return nullptr;
    // With no change pending, the last outcome is reused: the copy if there is one, else the mesh
    // itself. A statically batched renderer also stops here, with its dirty flag left as it is.
    if (!m_ScaledMeshDirty || !GetSubsetIndices().empty())
        return m_ScaledMesh.GetCopy() != nullptr ? m_ScaledMesh.GetCopy() : m_CachedMesh;
    m_ScaledMeshDirty = false;
    Matrix4x4f scale;
    // Identity and type 0 stand in when there is no transform.
    scale.SetIdentity();
    int transformType = 0;
    if (Transform* transform = GetRenderingTransform())
        transformType = transform->CalculateWorldScaleMatrix(scale);
    Mesh* mesh = m_ScaledMesh.GetMeshForRendering(*m_CachedMesh, scale, static_cast<uint32_t>(transformType),
                                                  m_MeshWasModified);
    // Cleared only after the call above has received it; clearing it earlier would lose the news
    // that the vertices changed while the scale did not.
    m_MeshWasModified = false;
    return mesh;
}

MaterialPropertyBlock& MeshRenderer::GetCustomProperties()
{
    // Creating the block also makes HasCustomProperties true, even while the block is still empty.
    if (m_CustomProperties == nullptr)
        m_CustomProperties.reset(new MaterialPropertyBlock());
    return *m_CustomProperties;
}

void MeshRenderer::Render(int subsetIndex, const ChannelBindings& channels)
{
    if (Mesh* mesh = GetMeshForRendering())
        DrawMeshSubset(channels, *mesh, subsetIndex);
}

// True only when the block was really applied. The index is checked against the material count
// before GetMaterial sees it.
bool MeshRenderer::ApplyCustomProperties(int materialIndex)
{
    if (m_CustomProperties == nullptr || materialIndex < 0 || materialIndex >= GetMaterialCount())
        return false;
    Material* material = GetMaterial(materialIndex).ResolveChecked();
    if (material == nullptr)
        return false;
    material->ApplyPropertyBlock(*m_CustomProperties);
    return true;
}

void MeshRenderer::GetLocalAABB(AABB& outBox)
{
    if (m_CachedMesh == nullptr)
    {
        outBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const int subMeshCount = m_CachedMesh->GetSubMeshCount();
    const int materialCount = GetMaterialCount();
    // A statically batched renderer with no material or a mesh without sub-meshes has no part of
    // its own: the whole mesh stands in.
    if (GetSubsetIndices().empty() || materialCount == 0 || subMeshCount == 0)
    {
        outBox = m_CachedMesh->GetBounds();
        return;
    }
    Vector3f minimum;
    Vector3f maximum;
    for (int i = 0; i < materialCount; ++i)
    {
        // Clamped into the mesh's sub-meshes: with 3 of them, index 7 becomes 2 and -1 becomes 0.
        const int subMesh = std::max(0, std::min(GetSubsetIndex(i), subMeshCount - 1));
        const AABB& box = m_CachedMesh->GetSubMeshData(subMesh).localAABB;
        // The first box seeds both corners; starting from a zero box would pull the origin into
        // the bounds.
        minimum = i == 0 ? box.GetMin() : Min(minimum, box.GetMin());
        maximum = i == 0 ? box.GetMax() : Max(maximum, box.GetMax());
    }
    // Back from corners to centre and half size: boxes spanning x 0 to 2 and 4 to 6 give corners 0
    // and 6, so centre 3 and extent 3.
    outBox = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
}

// Renderers that share one combined mesh return the same ID, which lets the batch walk recognise
// them as belonging together.
int MeshRenderer::GetStaticBatchInfo()
{
    if (GetSubsetIndices().empty() || m_CachedMesh == nullptr)
        return 0;
    return m_CachedMesh->GetInstanceID();
}

void MeshRenderer::RenderMultiple(const DrawBatchEntry* entries, int count, const ChannelBindings& bindings)
{
    if (entries == nullptr || count <= 0)
        return;
    std::vector<MeshBatchItem>& items = GetBatchItemScratch();
    items.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const DrawBatchEntry& entry = entries[i];
        MeshBatchItem& item = items[static_cast<size_t>(i)];
        // The list is reused, so leftovers of an earlier run are wiped first.
        item = MeshBatchItem();
        item.matrix = entry.matrix;
        item.subMeshIndex = entry.subMeshIndex;
        item.transformType = entry.transformType;
        // An entry of another renderer keeps its slot but gets no mesh, so items and entries stay
        // aligned and the count holds.
        MeshRenderer* renderer = dynamic_cast<MeshRenderer*>(entry.renderer);
        if (renderer == nullptr)
            continue;
        item.staticBatchID = renderer->GetStaticBatchInfo();
        item.mesh = renderer->GetMeshForRendering();
    }
    const BuildSettings* settings = GetBuildSettings();
    // Without build settings, dynamic batching is allowed.
    const bool dynamicBatching = settings == nullptr || settings->GetEnableDynamicBatching();
    DrawMeshBatch(items.data(), count, bindings, dynamicBatching, &SetupBatchObjectMatrix);
}

void MeshRenderer::OnTransformChangedMask(int mask)
{
    OnTransformChanged();
    // Moving or rotating alone leaves the flag as it was, so such frames skip the scale
    // computation.
    if ((mask & kScaleChanged) != 0)
        m_ScaledMeshDirty = true;
}

// m_Mesh keeps its ID, so a later UpdateCachedMesh can resolve the reference again.
void MeshRenderer::OnMeshDeleted()
{
    // The mesh unlinks the node itself.
    m_CachedMesh = nullptr;
    m_ScaledMeshDirty = true;
}

// Both flags are needed: the dirty one gets GetMeshForRendering past its early return, the other
// tells it that the source data changed. Several changes between two draws are handled once.
void MeshRenderer::OnMeshModified()
{
    m_MeshWasModified = true;
    m_ScaledMeshDirty = true;
}
