#pragma once

// The render interface every drawable carries: the registered Renderer components and the
// one-frame intermediate renderers, which are not components at all. The render loops and the
// shadow code talk only to this interface; the Scene talks only to the SceneNode embedded here.
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class BaseRenderer;
class Material;
class Matrix4x4f;
struct ChannelBindings;
struct Quaternionf;
struct SceneSlot;

// Passed by each derived class to the BaseRenderer constructor. Nothing outside the process sees
// these numbers.
enum RendererKind : uint8_t
{
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererCloth = 3,
    kRendererParticle = 4,
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererIntermediate = 7,
};

// The record the Scene links; embedded in every BaseRenderer, so registration never allocates. A
// node without a renderer is a walk's bookmark, which every walk passes over.
struct SceneNode
{
    explicit SceneNode(BaseRenderer* owner) : renderer(owner), sceneHook(this) {}

    // World bounds cached when the renderer joins the scene or its bounds are refreshed.
    AABB worldAABB;
    // Set while some camera saw the renderer since slots were last released.
    SceneSlot* slot = nullptr;
    BaseRenderer* renderer;
    int32_t layer = 0;
    // Linked while the renderer is registered with the Scene (in its dynamic or PVS list).
    IntrusiveListElement<SceneNode> sceneHook;
    // Position in the scene's potentially-visible-set object array; -1 when not part of it.
    int32_t pvsIndex = -1;
};

class BaseRenderer
{
public:
    static const uint8_t kNoLightmap = 255;
    // Reserved: has a lightmap index but is not lightmapped.
    static const uint8_t kReservedLightmap = 254;

    explicit BaseRenderer(RendererKind kind);
    // Unlinks the node. The slot is not freed: a renderer leaves the scene before it dies.
    virtual ~BaseRenderer();

    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // ---- Render interface ----
    // Draws one subset of the renderer's geometry with the channels of the current pass.
    virtual void Render(int subsetIndex, const ChannelBindings& channels) = 0;
    // Applies per-renderer material properties; false when the renderer has none.
    virtual bool ApplyCustomProperties(int materialIndex) { return false; }
    // True while the renderer has its own property values for its materials.
    virtual bool HasCustomProperties() const { return false; }
    virtual void GetWorldAndWorldToLocalMatrix(Matrix4x4f& outWorld, Matrix4x4f& outWorldToLocal) = 0;
    virtual void GetWorldPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation) = 0;
    virtual void GetWorldMatrix(Matrix4x4f& outMatrix) = 0;
    virtual void GetWorldAABB(AABB& outBox) = 0;
    virtual void GetLocalAABB(AABB& outBox) = 0;
    // Refreshes what the flags ask for (4 matrix, 8 bounds) into the slot.
    virtual void UpdateSceneSlot(SceneSlot& slot, int flags) = 0;
    virtual void BecameVisible() {}
    virtual void BecameInvisible() {}
    virtual int GetLayer() = 0;
    virtual int GetMaterialCount() = 0;
    virtual PPtr<Material> GetMaterial(int index) = 0;
    virtual int GetSubsetIndex(int materialIndex) = 0;
    virtual int GetStaticBatchInfo() { return 0; }

    // ---- Scene membership ----
    SceneNode& GetSceneNode() { return m_Node; }
    const SceneNode& GetSceneNode() const { return m_Node; }
    bool IsInScene() const { return m_Node.sceneHook.IsInList(); }
    // True while some camera found the renderer visible since slots were last released.
    bool IsVisibleInScene() const { return m_Node.slot != nullptr; }
    // Leaves the scene; a renderer that was visible hears BecameInvisible after its slot is gone.
    // Nothing when not registered.
    void RemoveFromScene();

    RendererKind GetRendererKind() const { return m_RendererKind; }

    // ---- Lightmap ----
    // -1 for none.
    int GetLightmapIndexInt() const { return m_LightmapIndex == kNoLightmap ? -1 : m_LightmapIndex; }
    // -1 is none; 0-255 are stored; anything else is refused with an error and stored as none.
    void SetLightmapIndexInt(int index);
    uint8_t GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(uint8_t index) { m_LightmapIndex = index; }
    bool IsLightmapped() const { return m_LightmapIndex != kNoLightmap && m_LightmapIndex != kReservedLightmap; }
    bool HasLightmapIndex() const { return m_LightmapIndex != kNoLightmap; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& value) { m_LightmapTilingOffset = value; }

    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool value) { m_CastShadows = value; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool value) { m_ReceiveShadows = value; }

protected:
    SceneNode m_Node;
    // Scale (x, y) and offset (z, w) of the renderer's region in its lightmap.
    Vector4f m_LightmapTilingOffset;
    RendererKind m_RendererKind;
    uint8_t m_LightmapIndex;
    bool m_CastShadows;
    bool m_ReceiveShadows;
};
