#pragma once

// Scene (class 29, manager slot 17, one per loaded level): the registry of everything that can be
// culled. It links the SceneNode of every registered renderer, owns the one-frame intermediate
// renderers queued without a camera, and holds the level's potentially-visible set with the
// renderers it refers to. Cull answers, for a camera, light or projector, which renderers pass a
// layer mask, a frustum with per-layer far distances and the PVS from a position, handing each
// to a callback. The Scene also releases the slots of renderers no one saw in the last frame.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/LabelAllocator.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/PotentiallyVisibleSet.h"
#include "Runtime/Utilities/IntrusiveList.h"

class BaseRenderer;
class Plane;
class Renderer;
struct SceneNode;

// The intermediate renderers of one frame, owned by whoever queued them (the scene, a camera).
typedef std::vector<BaseRenderer*> IntermediateRendererList;

// Called for every node that passes the cull.
typedef void (*SceneCullCallback)(void* userData, SceneNode& node, const Plane* planes, int stamp,
                                  bool isIntermediate);
// Called for every node, for walks that test nodes themselves (shadows).
typedef void (*SceneNodeCallback)(void* userData, SceneNode& node, bool isIntermediate, void* data);

class Scene : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(Scene, LevelGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kLayerCount = 32;

    Scene(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Destroys the intermediate renderers and unlinks every node.
    ~Scene() override;

    // Decodes the PVS; data of another version or malformed data leaves the level without one.
    void AwakeAfterLoad(int mode) override;

    // ---- Registration ----
    void AddRenderer(BaseRenderer& renderer);
    // Frees the node's slot without BecameInvisible (the caller sends it) and unlinks the node.
    void RemoveRenderer(SceneNode& node);
    void UpdateRendererBounds(SceneNode& node);
    void UpdateRendererLayer(SceneNode& node);

    // ---- Slots ----
    // Releases the slot of every node not culled with the stamp (frame count) of the last frame.
    void ReleaseStaleSlots(int stamp);
    void ReleaseAllSlots();

    // ---- Intermediate renderers ----
    // The scene takes ownership until ClearIntermediateRenderers.
    void AddIntermediateRenderer(BaseRenderer& renderer);
    void ClearIntermediateRenderers();

    // ---- Culling ----
    void Cull(const Vector3f& position, SceneCullCallback callback, void* userData, const Plane* planes,
              uint32_t cullingMask, const float* layerFar, const IntermediateRendererList* intermediates,
              bool usePVS, int stamp);
    void ForEachRenderer(SceneNodeCallback callback, void* userData, const IntermediateRendererList* intermediates,
                         void* data);

    // ---- Potentially-visible set ----
    // Null when the level has none.
    const PotentiallyVisibleSet* GetPVS() const { return m_PVS.get(); }
    // The stored data; AwakeAfterLoad decodes it.
    void SetPVSData(const uint8_t* data, size_t size);
    std::vector<PPtr<Renderer>>& GetPVSObjectsArray() { return m_PVSObjectsArray; }
    // Drops the decoded set and returns the PVS renderers to the dynamic list.
    void ClearPVS();

    // Counts, for tests and statistics.
    int GetDynamicRendererCount() const { return static_cast<int>(m_DynamicList.Count()); }
    int GetPVSRendererCount() const { return static_cast<int>(m_PVSList.Count()); }

private:
    void ResolvePVSObjects();
    void ReleaseSlotsOfList(IntrusiveList& list, bool staleOnly, uint16_t stamp);
    void DecodePVS();
    bool ListsARendererTwice() const;

    IntermediateRendererList m_IntermediateRenderers;
    std::vector<SceneNode*> m_PVSNodes;
    std::vector<PPtr<Renderer>> m_PVSObjectsArray;
    IntrusiveList m_DynamicList;
    IntrusiveList m_PVSList;
    std::vector<uint8_t> m_PVSData;
    std::unique_ptr<PotentiallyVisibleSet> m_PVS;
    bool m_PVSNeedsResolve;
};

// The level's scene (manager slot 17); null when none is loaded.
Scene* GetScenePtr();
Scene& GetScene();
