/*
 * Keeps a renderer's entry in the scene in step with its enabled flag, content, game object,
 * bounds and layer. Changes either reach the scene at once, set a dirty flag or queue the
 * renderer; ProcessPendingRendererUpdates then empties the queue and UpdateSceneRegistration
 * settles each entry. Once registered, UpdateSceneSlot writes the matrix and bounds into the slot,
 * and GetWorldMatrix reads the matrix back from there. The material and subset lists are kept at
 * matching lengths, and a non-empty subset list also changes which transform the renderer uses.
 * The pending list, the hooks and the default batch root are shared by the whole process.
 */
#include "Runtime/Camera/Renderer.h"

#include <algorithm>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Renderer)

namespace
{
// Bit 4 of a game object's supported-message mask: some component handles "OnWillRenderObject".
const int kWillRenderObjectMessageBit = 16;

// Renderers whose scene registration must be re-evaluated, most recently queued first.
IntrusiveList& GetPendingRendererList()
{
    // Being local to the function, the list is constructed on first use and does not depend on the
    // order in which static objects are initialized.
    static IntrusiveList list;
    return list;
}

// The function pointers stay null until they are installed, so each call site tests both the
// watching animation and the one pointer it calls.
Renderer::CullingAnimationHooks s_CullingAnimationHooks;
int32_t s_DefaultStaticBatchRoot = 0;
MeshFilterLocalBoundsFunction s_MeshFilterLocalBounds = nullptr;

void HandleTransformChanged(Object* receiver, int messageID, const MessageArgument& argument)
{
    // The cast is unchecked; it holds because InitializeClass registers this handler under the
    // Renderer class ID.
    static_cast<Renderer*>(receiver)->OnTransformChanged();
}

void HandleLayersChanged(Object* receiver, int messageID, const MessageArgument& argument)
{
    static_cast<Renderer*>(receiver)->OnLayersChanged();
}

Renderer* FindActiveRenderableRenderer(GameObject& gameObject)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    if (renderer != nullptr && renderer->IsGameObjectActive() && renderer->IsRenderable())
        return renderer;
    return nullptr;
}
} // namespace

// Enabled and renderable both start true, so a new renderer qualifies for the scene as soon as its
// game object is active. The hook stores this pointer so that the pending pass can get from a list
// node back to its renderer.
Renderer::Renderer(RendererKind kind, ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), BaseRenderer(kind), m_PendingHook(this),
      m_Materials(LabelAllocator<PPtr<Material>>(allocator)), m_SubsetIndices(LabelAllocator<uint32_t>(allocator)),
      m_CullingAnimation(nullptr), m_BoundsDirty(false), m_LayerDirty(false), m_Enabled(true), m_Renderable(true)
{
}

Renderer::~Renderer()
{
    // Derived parts are already destroyed at this point, so the callback may use the object only
    // as a plain Renderer.
    if (m_CullingAnimation != nullptr && s_CullingAnimationHooks.rendererDestroyed != nullptr)
        s_CullingAnimationHooks.rendererDestroyed(*m_CullingAnimation, *this);
    m_CullingAnimation = nullptr;
    m_PendingHook.Unlink();
}

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    // Base fields come first. Reading and writing share this one sequence of calls, so the order
    // here is the order of the fields.
    Super::Transfer(transfer);
    // Single bytes follow each other without an alignment step.
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kHideInEditorMask);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kHideInEditorMask);
    transfer.Transfer(m_Materials, "m_Materials", kKeepReferenceWhenRemappingMask);
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", kHideInEditorMask);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(Renderer)

void Renderer::InitializeClass()
{
    GameObject::RegisterMessageCallback(kClassID, kTransformChanged, &HandleTransformChanged,
                                        MessageArgument::kIntParameter);
    GameObject::RegisterMessageCallback(kClassID, kLayersChanged, &HandleLayersChanged, MessageArgument::kNoParameter);
}

void Renderer::SetCullingAnimationHooks(const CullingAnimationHooks& hooks)
{
    s_CullingAnimationHooks = hooks;
}

void Renderer::AwakeAfterLoad(int mode)
{
    Component::AwakeAfterLoad(mode);
    // Passing the current flag back changes nothing in it; the call only compares the wanted
    // registration with the actual one.
    if ((mode & kAwakeLoadedOnMainThread) == 0)
        UpdateVisibilityState(m_Renderable);
    const bool active = IsGameObjectActive();
    // Being active is enough to join the list, even when the renderer is disabled or already
    // registered; the pending pass decides what has to be done.
    if (active && !m_PendingHook.IsInList())
        SetInUpdateList(true);
    else if (!active && m_PendingHook.IsInList())
        SetInUpdateList(false);
}

void Renderer::CheckConsistency()
{
    Component::CheckConsistency();
    // Loaded data can hold a subset list whose length differs from the material list, and
    // GetSubsetIndex does no range check.
    FixSubsetIndices();
}

void Renderer::ResetFromOwner()
{
    Component::ResetFromOwner();
    // A list that already has one entry is left as it is, including its material; a list of any
    // other length is replaced by a single null reference.
    if (m_Materials.size() != 1)
        m_Materials.assign(1, PPtr<Material>());
    FixSubsetIndices();
}

void Renderer::SupportedMessagesChanged(int mask)
{
    // Outside the scene there is no slot to update. Nothing is lost, because UpdateSceneSlot reads
    // the mask again when it fills a slot.
    if (m_Node.slot != nullptr)
        m_Node.slot->willRender = (mask & kWillRenderObjectMessageBit) ? 1 : 0;
}

void Renderer::DeactivateComponent(int mode)
{
    Component::DeactivateComponent(mode);
    RemoveFromScene();
    // If it stayed linked, the next pending pass would still visit the deactivated renderer.
    m_PendingHook.Unlink();
}

void Renderer::UpdateSceneRegistration()
{
    if (ShouldBeInScene())
    {
        Scene* scene = GetScenePtr();
        if (!IsInScene())
        {
            if (scene != nullptr)
                scene->AddRenderer(*this);
        }
        else if (scene != nullptr)
        {
            // The flags are consulted only for a node that was already registered; a renderer
            // being added is handed over whole instead.
            if (m_BoundsDirty)
                scene->UpdateRendererBounds(m_Node);
            if (m_LayerDirty)
                scene->UpdateRendererLayer(m_Node);
        }
    }
    else
        RemoveFromScene();
    m_BoundsDirty = false;
    m_LayerDirty = false;
}

// The two directions are not symmetric: appearing is deferred to the pending list, while
// disappearing takes effect at once, so a hidden renderer is not drawn while it waits for the next
// pass.
void Renderer::UpdateVisibilityState(bool renderable)
{
    m_Renderable = renderable;
    const bool visible = ShouldBeInScene();
    // A renderer enabled and disabled again before the pass returns here while still queued. The
    // pass then finds that it should not be in the scene and takes the removal branch.
    if (visible == IsInScene())
        return;
    if (visible)
    {
        if (!m_PendingHook.IsInList())
            SetInUpdateList(true);
        return;
    }
    RemoveFromScene();
    m_PendingHook.Unlink();
    // The animation is asked only after the removal, so its check already finds this renderer out
    // of the scene.
    if (m_CullingAnimation != nullptr && s_CullingAnimationHooks.recheckVisibility != nullptr)
        s_CullingAnimationHooks.recheckVisibility(*m_CullingAnimation);
}

void Renderer::SetEnabled(bool enabled)
{
    // The flag has to be stored first, because the visibility update reads it through
    // ShouldBeInScene.
    m_Enabled = enabled;
    UpdateVisibilityState(m_Renderable);
}

void Renderer::BoundsChanged()
{
    Scene* scene = GetScenePtr();
    if (IsInScene() && scene != nullptr)
    {
        // A registered renderer passes new bounds on immediately. Otherwise the dirty flag keeps
        // the change until UpdateSceneRegistration runs.
        scene->UpdateRendererBounds(m_Node);
        m_BoundsDirty = false;
    }
    else
        m_BoundsDirty = true;
}

void Renderer::SetInUpdateList(bool inList)
{
    if (inList == m_PendingHook.IsInList())
        return;
    if (!inList)
    {
        m_PendingHook.Unlink();
        return;
    }
    IntrusiveList& pending = GetPendingRendererList();
    IntrusiveListNode* first = pending.GetFirst();
    // Inserting before the first node puts the renderer at the front; in an empty list the head
    // takes the place of the first node.
    IntrusiveList::InsertBefore(first != nullptr ? *first : pending.GetHead(), m_PendingHook);
}

void Renderer::OnTransformChanged()
{
    Scene* scene = GetScenePtr();
    // Unlike BoundsChanged, this also requires that the renderer should still be in the scene, so
    // one that is registered but no longer qualifies only gets its dirty flag set.
    if (ShouldBeInScene() && IsInScene() && scene != nullptr)
    {
        scene->UpdateRendererBounds(m_Node);
        m_BoundsDirty = false;
    }
    else
        m_BoundsDirty = true;
}

void Renderer::OnLayersChanged()
{
    Scene* scene = GetScenePtr();
    if (ShouldBeInScene() && IsInScene() && scene != nullptr)
    {
        scene->UpdateRendererLayer(m_Node);
        m_LayerDirty = false;
    }
    else
        m_LayerDirty = true;
}

Transform* Renderer::GetRenderingTransform()
{
    // An empty subset list means the renderer is not statically batched and follows its own game
    // object.
    if (m_SubsetIndices.empty())
    {
        GameObject* gameObject = GetGameObjectPtr();
        return gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
    }
    if (Transform* root = m_StaticBatchRoot)
        return root;
    // The lookup by ID can find nothing, for instance before the default root is made; the cast
    // then passes the null on.
    return dynamic_cast<Transform*>(FindObjectByInstanceID(s_DefaultStaticBatchRoot));
}

void Renderer::GetWorldAndWorldToLocalMatrix(Matrix4x4f& outWorld, Matrix4x4f& outWorldToLocal)
{
    GetWorldMatrix(outWorld);
    outWorldToLocal.SetIdentity();
    if (Transform* transform = GetRenderingTransform())
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        // The inverse is built from position and rotation only, so it does not undo any scale
        // contained in the world matrix.
        outWorldToLocal.SetTRInverse(position, rotation);
    }
}

void Renderer::GetWorldPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation)
{
    // The defaults are written first, so without a transform the caller gets the origin and no
    // rotation.
    outPosition = Vector3f();
    outRotation = Quaternionf::identity();
    if (Transform* transform = GetRenderingTransform())
        transform->GetPositionAndRotation(outPosition, outRotation);
}

void Renderer::GetWorldMatrix(Matrix4x4f& outMatrix)
{
    // This is the matrix last written by UpdateSceneSlot, so a later move of the transform shows
    // only once the slot is refreshed.
    if (m_Node.slot != nullptr)
        outMatrix = m_Node.slot->worldMatrix;
    else
        outMatrix.SetIdentity();
}

void Renderer::GetWorldAABB(AABB& outBox)
{
    AABB local;
    GetLocalAABB(local);
    Transform* transform = GetRenderingTransform();
    // The box comes from the live transform and not from the slot, so it also works for a renderer
    // outside the scene.
    outBox = transform != nullptr ? TransformAABBByMatrix(local, transform->GetLocalToWorldMatrix()) : local;
}

void Renderer::UpdateSceneSlot(SceneSlot& slot, int flags)
{
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        int mask = gameObject->GetSupportedMessages();
        // A mask of -1 means that it has not been computed yet; testing the message bit on it
        // would always succeed.
        if (mask == -1)
            mask = gameObject->RecomputeSupportedMessages();
        slot.willRender = (mask & kWillRenderObjectMessageBit) ? 1 : 0;
    }
    Transform* transform = GetRenderingTransform();
    if (flags & kSceneSlotNeedsMatrix)
    {
        float uniformScale = 1.0f;
        int type = 0;
        if (transform != nullptr)
            type = transform->GetTransformMatrixAndType(slot.worldMatrix, uniformScale);
        else
            slot.worldMatrix.SetIdentity();
        slot.transformType = static_cast<uint16_t>(type);
        // A uniform scale of 2 stores 0.5. A scale of zero stores 1, which avoids a division by
        // zero.
        slot.inverseScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
    }
    if (flags & kSceneSlotNeedsBounds)
    {
        AABB box;
        GetLocalAABB(box);
        if (transform != nullptr)
        {
            Matrix4x4f scale;
            // The call fills the matrix and also returns the type bits. Only non-uniform scale is
            // applied to the stored box, which otherwise stays in local space: scale (1, 2, 1)
            // doubles its height, while a uniform scale of 2 leaves it unchanged.
            if (transform->CalculateWorldScaleMatrix(scale) & kNonUniformScaleTransform)
                box = TransformAABBByMatrix(box, scale);
        }
        slot.bounds = box;
    }
}

void Renderer::BecameVisible()
{
    // The animation hears of the change before the game object's components do; BecameInvisible
    // uses the reverse order.
    if (m_CullingAnimation != nullptr && s_CullingAnimationHooks.rendererBecameVisible != nullptr)
        s_CullingAnimationHooks.rendererBecameVisible(*m_CullingAnimation);
    DispatchMessageToGameObject(kBecameVisible, MessageArgument());
}

void Renderer::BecameInvisible()
{
    DispatchMessageToGameObject(kBecameInvisible, MessageArgument());
    if (m_CullingAnimation != nullptr && s_CullingAnimationHooks.recheckVisibility != nullptr)
        s_CullingAnimationHooks.recheckVisibility(*m_CullingAnimation);
}

int Renderer::GetLayer()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<int>(gameObject->GetLayer()) : 0;
}

int Renderer::GetSubsetIndex(int materialIndex)
{
    // Without a list, each material draws the subset of the same number. With one, materialIndex
    // must be below its length.
    if (m_SubsetIndices.empty())
        return materialIndex;
    return static_cast<int>(m_SubsetIndices[materialIndex]);
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0 || static_cast<size_t>(count) == m_Materials.size())
        return;
    m_Materials.resize(count);
    // This must follow the resize, because it takes the new material count as its target.
    FixSubsetIndices();
}

void Renderer::SetSubsetIndex(int index, int subset)
{
    if (index < 0)
        return;
    if (m_SubsetIndices.empty())
    {
        // Creating the list has a second effect: GetRenderingTransform treats the renderer as
        // statically batched from now on. With three materials, setting index 1 to 5 yields 0, 5,
        // 2.
        m_SubsetIndices.resize(m_Materials.size());
        for (size_t i = 0; i < m_SubsetIndices.size(); ++i)
            m_SubsetIndices[i] = static_cast<uint32_t>(i);
    }
    if (static_cast<size_t>(index) >= m_SubsetIndices.size())
        return;
    m_SubsetIndices[index] = static_cast<uint32_t>(subset);
}

void Renderer::SetSubsetIndexGrowingMaterials(int index, int subset)
{
    if (index < 0)
        return;
    // Taking the maximum means the list never shrinks: with two materials, index 4 grows it to
    // five, while index 0 leaves it at two.
    SetMaterialCount(std::max(GetMaterialCount(), index + 1));
    SetSubsetIndex(index, subset);
}

void Renderer::FixSubsetIndices()
{
    // An empty list stays empty, which keeps an unbatched renderer unbatched.
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    const size_t oldSize = m_SubsetIndices.size();
    m_SubsetIndices.resize(m_Materials.size());
    // Existing entries are kept: 7, 3 grown to four materials becomes 7, 3, 2, 3. When the list
    // shrinks, this loop does not run.
    for (size_t i = oldSize; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = static_cast<uint32_t>(i);
}

Material* Renderer::GetMaterialInstanceAt(int index)
{
    if (index < 0)
        return nullptr;
    Material* shared =
        static_cast<size_t>(index) < m_Materials.size() ? static_cast<Material*>(m_Materials[index]) : nullptr;
    Material* instance = Material::GetInstantiatedMaterial(shared, this, IsPlayModeActive());
    // When the call returns the material already stored, the list is left alone. An index past the
    // end counts as a null material, and the list grows only if a different one comes back.
    if (instance != shared)
    {
        if (m_Materials.size() < static_cast<size_t>(index) + 1)
        {
            m_Materials.resize(static_cast<size_t>(index) + 1);
            FixSubsetIndices();
        }
        m_Materials[index] = PPtr<Material>(instance);
    }
    return instance;
}

void ProcessPendingRendererUpdates()
{
    // The pass takes the list as it stands: a renderer that joins it again while it is updated (a
    // trail does every frame) waits for the next pass instead of being updated forever.
    IntrusiveList pending;
    pending.Swap(GetPendingRendererList());
    while (IntrusiveListNode* first = pending.GetFirst())
    {
        Renderer& renderer = *static_cast<IntrusiveListElement<Renderer>*>(first)->GetOwner();
        // Unlinking has to come before the update: SetInUpdateList ignores a renderer that is
        // still linked, so a request to queue it again during the update would be lost.
        first->Unlink();
        renderer.UpdateSceneRegistration();
    }
}

void CreateDefaultStaticBatchRoot()
{
    // A second call finds the living root and keeps it.
    if (FindObjectByInstanceID(s_DefaultStaticBatchRoot) != nullptr)
        return;
    Transform* root = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    if (root == nullptr)
        return;
    root->SetHideFlags(13);
    root->ResetToDefaults();
    // Keeping the ID instead of a pointer means that a root destroyed elsewhere shows up as a
    // failed lookup and not as a dangling pointer.
    s_DefaultStaticBatchRoot = root->GetInstanceID();
}

void DestroyDefaultStaticBatchRoot()
{
    if (Object* root = FindObjectByInstanceID(s_DefaultStaticBatchRoot))
        DeleteObject(root);
    // The ID is cleared even when the object was already gone, so a later create call starts
    // afresh.
    s_DefaultStaticBatchRoot = 0;
}

void SetMeshFilterLocalBoundsFunction(MeshFilterLocalBoundsFunction function)
{
    s_MeshFilterLocalBounds = function;
}

bool GetGameObjectWorldAABB(GameObject& gameObject, AABB& outBox)
{
    // A usable renderer takes precedence; the mesh filter is asked only when there is none, and
    // its untransformed box then needs the game object's transform.
    if (Renderer* renderer = FindActiveRenderableRenderer(gameObject))
    {
        renderer->GetWorldAABB(outBox);
        return true;
    }
    AABB local;
    Transform* transform = static_cast<Transform*>(gameObject.GetTransformComponent());
    if (s_MeshFilterLocalBounds != nullptr && transform != nullptr && s_MeshFilterLocalBounds(gameObject, local))
    {
        outBox = TransformAABBByMatrix(local, transform->GetLocalToWorldMatrix());
        return true;
    }
    outBox = AABB();
    return false;
}

bool GetGameObjectLocalAABB(GameObject& gameObject, AABB& outBox)
{
    if (Renderer* renderer = FindActiveRenderableRenderer(gameObject))
    {
        renderer->GetLocalAABB(outBox);
        return true;
    }
    if (s_MeshFilterLocalBounds != nullptr && s_MeshFilterLocalBounds(gameObject, outBox))
        return true;
    // This overwrites anything the bounds function wrote to the box before it answered false.
    outBox = AABB();
    return false;
}
