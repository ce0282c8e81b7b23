#pragma once

// Renderer (class 25, abstract): the component base of every renderer that lives in a scene. It
// adds to the render interface the stored material list, the subset each material draws, the
// static-batch root and the enabled flag, and keeps the renderer registered with the Scene
// exactly while it is enabled, has something to draw and its game object is active.
//
// Registration changes go through the pending-renderer list, processed once a frame before any
// camera culls: a burst of changes in one frame costs one registration.
//
// Main thread only.

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/LabelAllocator.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;
class Material;
class Transform;

class Renderer : public Component, public BaseRenderer
{
    QUARN_DECLARE_OBJECT_CLASS(Renderer, Component)
    QUARN_DECLARE_TRANSFER()
public:
    typedef std::vector<PPtr<Material>, LabelAllocator<PPtr<Material>>> MaterialList;
    typedef std::vector<uint32_t, LabelAllocator<uint32_t>> SubsetIndexList;

    Renderer(RendererKind kind, ObjectAllocator& allocator, ObjectCreationMode mode);
    // Leaves the pending list; the caller has taken the renderer out of the scene.
    ~Renderer() override;

    // Unless bit 0 of mode is set, re-evaluates visibility; then queues the renderer when its
    // game object is active and unqueues it when not.
    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    // Exactly one (empty) material slot.
    void ResetFromOwner() override;
    // Keeps the slot's "OnWillRenderObject" flag in step with the game object's components.
    void SupportedMessagesChanged(int mask) override;
    // Leaves the scene and the pending list.
    void DeactivateComponent(int mode) override;

    // Adds or removes the node so that it is registered exactly when enabled, renderable and
    // active; refreshes bounds and layer that changed while it was away.
    virtual void UpdateSceneRegistration();

    // ---- Render interface ----
    void GetWorldAndWorldToLocalMatrix(Matrix4x4f& outWorld, Matrix4x4f& outWorldToLocal) override;
    void GetWorldPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation) override;
    void GetWorldMatrix(Matrix4x4f& outMatrix) override;
    void GetWorldAABB(AABB& outBox) override;
    void UpdateSceneSlot(SceneSlot& slot, int flags) override;
    void BecameVisible() override;
    void BecameInvisible() override;
    int GetLayer() override;
    int GetMaterialCount() override { return static_cast<int>(m_Materials.size()); }
    PPtr<Material> GetMaterial(int index) override { return m_Materials[index]; }
    int GetSubsetIndex(int materialIndex) override;

    // ---- State ----
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    bool IsRenderable() const { return m_Renderable; }
    // Derived renderers call this whenever they gain or lose drawable content.
    void UpdateVisibilityState(bool renderable);
    // Derived renderers call this when their bounds change.
    void BoundsChanged();
    // Links the renderer at the front of the pending list, or unlinks it.
    void SetInUpdateList(bool inList);
    bool IsInUpdateList() const { return m_PendingHook.IsInList(); }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    bool IsLayerDirty() const { return m_LayerDirty; }

    // The game object's transform, or the static-batch root for a statically batched renderer
    // (the default root when its own is gone). Null only when none of these exists.
    Transform* GetRenderingTransform();

    // ---- Materials and subsets ----
    const MaterialList& GetMaterials() const { return m_Materials; }
    // The caller has sized the list.
    void SetMaterialAt(PPtr<Material> material, int index) { m_Materials[index] = material; }
    void SetMaterialCount(int count);
    // Sizes the subset list to the material count first when empty (0, 1, 2, ...).
    void SetSubsetIndex(int index, int subset);
    // What scripts call: grows the material list to hold index first.
    void SetSubsetIndexGrowingMaterials(int index, int subset);
    const SubsetIndexList& GetSubsetIndices() const { return m_SubsetIndices; }
    // A non-empty subset list follows the material count; new entries draw their own subset.
    void FixSubsetIndices();
    // The renderer's own copy of the material at index, for scripts to modify.
    Material* GetMaterialInstanceAt(int index);
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }

    // Set and cleared by animation culling.
    void SetCullingAnimation(Animation* animation) { m_CullingAnimation = animation; }
    Animation* GetCullingAnimation() const { return m_CullingAnimation; }
    // Animation culling lives above this library: it hears through these when a watched renderer
    // becomes visible, when it must re-check its renderers, and when a watched renderer dies.
    struct CullingAnimationHooks
    {
        void (*rendererBecameVisible)(Animation& animation) = nullptr;
        void (*recheckVisibility)(Animation& animation) = nullptr;
        void (*rendererDestroyed)(Animation& animation, Renderer& renderer) = nullptr;
    };
    static void SetCullingAnimationHooks(const CullingAnimationHooks& hooks);

    // Message handlers.
    void OnTransformChanged();
    void OnLayersChanged();

    static void InitializeClass();

private:
    bool ShouldBeInScene() const { return m_Enabled && m_Renderable && IsGameObjectActive(); }

    IntrusiveListElement<Renderer> m_PendingHook;
    MaterialList m_Materials;
    SubsetIndexList m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    Animation* m_CullingAnimation;
    bool m_BoundsDirty;
    bool m_LayerDirty;
    bool m_Enabled;
    bool m_Renderable;
};

// Takes the queued renderers off the pending list, most recently queued first, each unlinked
// before its registration is re-evaluated.
void ProcessPendingRendererUpdates();

// The hidden transform that statically batched renderers fall back to when their root is gone.
// Made by graphics start-up, destroyed by its clean-up.
void CreateDefaultStaticBatchRoot();
void DestroyDefaultStaticBatchRoot();

// Bounds of a game object from its renderer (active and renderable, enabled or not), else from
// its mesh filter's mesh; false and a zero box when it has neither.
bool GetGameObjectWorldAABB(GameObject& gameObject, AABB& outBox);
bool GetGameObjectLocalAABB(GameObject& gameObject, AABB& outBox);
// Meshes live above this library: the mesh layer answers a game object's mesh-filter bounds
// (untransformed), false when it has no mesh filter with a mesh. Null answers false.
typedef bool (*MeshFilterLocalBoundsFunction)(GameObject& gameObject, AABB& outLocalBox);
void SetMeshFilterLocalBoundsFunction(MeshFilterLocalBoundsFunction function);
