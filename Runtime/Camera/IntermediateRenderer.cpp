/*
 * Supplies a mesh drawer that is queued for a render and then deleted by the list that holds it.
 * Init copies the matrix, bounds and draw settings, then fills the embedded scene node and slot,
 * so it has to run before queuing. Matrix and bounds queries afterwards answer from those copies,
 * and Render hands the stored subset to the device layer.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
MemoryPool& GetIntermediateRendererPool()
{
    static MemoryPool pool(true, "IntermediateRenderer", sizeof(IntermediateRenderer), 65536);
    return pool;
}
} // namespace

void* IntermediateRenderer::operator new(size_t size)
{
    return GetIntermediateRendererPool().Allocate(size);
}

void IntermediateRenderer::operator delete(void* block)
{
    GetIntermediateRendererPool().Deallocate(block);
}

// The slot points at the node from here on, but the node points back at the slot only once Init
// has run.
IntermediateRenderer::IntermediateRenderer() : BaseRenderer(kRendererIntermediate)
{
    m_Slot.worldMatrix.SetIdentity();
    m_Slot.inverseScale = 1.0f;
    m_Slot.node = &m_Node;
    m_Slot.flags = 0;
    m_Slot.cullStamp = 0;
    m_Slot.willRender = 0;
    m_Slot.transformType = 1;
}

IntermediateRenderer::~IntermediateRenderer()
{
    // The embedded slot is not the scene's: it must not be handed back to the slot pool.
    m_Node.slot = nullptr;
}

void IntermediateRenderer::Init(const Matrix4x4f& matrix, DrawableMesh* mesh, const AABB& meshBounds,
                                PPtr<Material> material, int layer, bool castShadows, bool receiveShadows,
                                int subsetIndex)
{
    m_Layer = layer >= 0 && layer <= 31 ? layer : 0;
    SetCastShadows(castShadows);
    SetReceiveShadows(receiveShadows);
    m_Material = material;
    m_Mesh = mesh;
    m_MeshBounds = meshBounds;
    m_SubsetIndex = subsetIndex;
    // Example: subset 3 of a mesh with 2 subsets becomes 0. With a null mesh the index stays as
    // given, since Render then draws nothing.
    if (mesh != nullptr && (subsetIndex < 0 || subsetIndex >= mesh->GetSubMeshCount()))
        m_SubsetIndex = 0;
    m_Slot.worldMatrix = matrix;
    m_Slot.transformType = 1;
    // Reads the mesh, its bounds and the slot's matrix, so those have to be stored first.
    GetWorldAABB(m_Node.worldAABB);
    m_Node.layer = m_Layer;
    m_Node.slot = &m_Slot;
    GetLocalAABB(m_Slot.bounds);
}

void IntermediateRenderer::SetCustomProperties(const MaterialPropertyBlock& block)
{
    m_CustomProperties.reset(new MaterialPropertyBlock(block));
}

bool IntermediateRenderer::ApplyCustomProperties(int materialIndex)
{
    // There is a single material, so only index 0 can carry the custom properties.
    if (m_CustomProperties == nullptr || materialIndex != 0)
        return false;
    Material* material = m_Material.ResolveChecked();
    if (material == nullptr)
        return false;
    material->ApplyPropertyBlock(*m_CustomProperties);
    return true;
}

void IntermediateRenderer::OnMeshDestroyed()
{
    m_Mesh = nullptr;
}

// The index passed in is ignored: GetSubsetIndex just echoes the material index, so the subset
// chosen in Init is used instead.
void IntermediateRenderer::Render(int, const ChannelBindings& channels)
{
    if (m_Mesh != nullptr)
        DrawMeshSubset(channels, *m_Mesh, m_SubsetIndex);
}

void IntermediateRenderer::GetWorldAndWorldToLocalMatrix(Matrix4x4f& outWorld, Matrix4x4f& outWorldToLocal)
{
    outWorld = m_Slot.worldMatrix;
    InvertMatrix3x4(outWorld, outWorldToLocal);
}

void IntermediateRenderer::GetWorldPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation)
{
    outPosition = m_Slot.worldMatrix.GetPosition();
    outRotation = MatrixToQuaternion(m_Slot.worldMatrix);
}

void IntermediateRenderer::GetLocalAABB(AABB& outBox)
{
    outBox = m_Mesh != nullptr ? m_MeshBounds : AABB();
}

void IntermediateRenderer::GetWorldAABB(AABB& outBox)
{
    AABB local;
    GetLocalAABB(local);
    outBox = TransformAABBByMatrix(local, m_Slot.worldMatrix);
}

void IntermediateRenderer::UpdateSceneSlot(SceneSlot& slot, int flags)
{
    // Bounds are refilled only when the flags ask for them; otherwise the slot keeps the box it
    // had.
    slot.willRender = 0;
    if ((flags & kSceneSlotNeedsBounds) != 0)
        GetLocalAABB(slot.bounds);
}

// Takes ownership: the renderer must come from new, and with neither camera nor scene it is
// deleted at once, so the caller must not touch it afterwards.
void AddIntermediateRenderer(IntermediateRenderer& renderer, Camera* camera)
{
    if (camera != nullptr)
        camera->AddIntermediateRenderer(renderer);
    else if (Scene* scene = GetScenePtr())
        scene->AddIntermediateRenderer(renderer);
    else
        delete &renderer;
}

void ShrinkIntermediateRenderers(std::vector<BaseRenderer*>& list, size_t count)
{
    // The virtual destructor leads each delete to the entry's own operator delete. The resize then
    // drops the dangling pointers; a count above the size would append nulls.
    for (size_t i = count; i < list.size(); ++i)
        delete list[i];
    list.resize(count, nullptr);
}
