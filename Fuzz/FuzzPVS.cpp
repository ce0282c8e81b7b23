// Decodes a level's potentially-visible set from arbitrary bytes as a Scene wakes with it, then
// queries it the way culling does: the camera's cell, every cell's object list, the object tree
// for boxes of every renderer, and a whole Scene::Cull from the input's position. A stream that is
// refused must leave no set behind; what a set answers must lie inside its tables.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Fuzz/FuzzPVSInput.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void DiscardLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

// A unit box at its game object's position; draws nothing.
class BoxRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BoxRenderer, Renderer, 196)
public:
    BoxRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode) {}
    void Render(int, const ChannelBindings&) override {}
    void GetLocalAABB(AABB& outBox) override { outBox = AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)); }
};
QUARN_IMPLEMENT_OBJECT_CLASS(BoxRenderer)

struct Level
{
    Scene* scene = nullptr;
    std::vector<Renderer*> renderers;
};

Level& SetUpLevel()
{
    static Level level;
    if (level.scene != nullptr)
        return level;
    SetCurrentThreadAsMainThread();
    SetScriptLogHandler(DiscardLog);
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideSceneClasses();
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(BoxRenderer::kClassID, &BoxRenderer::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    // The renderer's messages alone: the cull needs no static-batch root.
    Renderer::InitializeClass();
    handler.BuildMessageTables();

    level.scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
    GetGameManagerTable().managers[kSceneSlot] = level.scene;
    // A grid of renderers around the origin, registered with the scene.
    for (int i = 0; i < fuzzpvs::kMaxRenderers; ++i)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetPosition(Vector3f(float(i % 4) * 4.0f - 6.0f, float(i / 4) * 4.0f - 6.0f, -8.0f));
        BoxRenderer* renderer = static_cast<BoxRenderer*>(CreateObjectOfClass(BoxRenderer::kClassID));
        gameObject->AddComponentInternal(renderer);
        gameObject->Activate();
        level.renderers.push_back(renderer);
    }
    ProcessPendingRendererUpdates();
    return level;
}

struct CullCount
{
    int nodes = 0;
};

void CountNode(void* userData, SceneNode& node, const Plane*, int, bool)
{
    // Only what is registered with the scene is culled.
    Check(node.renderer != nullptr && node.sceneHook.IsInList());
    ++static_cast<CullCount*>(userData)->nodes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < fuzzpvs::kHeaderSize)
        return 0;
    Level& level = SetUpLevel();
    const int rendererCount = (data[0] & 0x7F) % (fuzzpvs::kMaxRenderers + 1);
    const bool repeatFirst = (data[0] & fuzzpvs::kRepeatFirstRenderer) != 0 && rendererCount > 0;
    float coordinates[3];
    std::memcpy(coordinates, data + 1, sizeof(coordinates));
    const Vector3f position(coordinates[0], coordinates[1], coordinates[2]);

    Scene& scene = *level.scene;
    scene.SetPVSData(data + fuzzpvs::kHeaderSize, size - fuzzpvs::kHeaderSize);
    std::vector<PPtr<Renderer>>& objects = scene.GetPVSObjectsArray();
    objects.clear();
    for (int i = 0; i < rendererCount; ++i)
        objects.push_back(PPtr<Renderer>(level.renderers[i]));
    if (repeatFirst)
        objects.push_back(PPtr<Renderer>(level.renderers[0]));
    scene.AwakeAfterLoad(kAwakeLoadedOnMainThread);
    // A level naming a renderer twice is refused.
    Check(!repeatFirst || scene.GetPVS() == nullptr);

    if (const PotentiallyVisibleSet* pvs = scene.GetPVS())
    {
        Check(pvs->GetRendererCount() >= 0);
        const int cell = pvs->FindPVSCell(position);
        Check(cell >= -1 && cell < pvs->GetCellCount());
        std::vector<int> listed(static_cast<size_t>(pvs->GetRendererCount()));
        // Every cell would be too slow for sets of millions of cells; the first few and the
        // camera's are what culling reaches.
        const int cellsToList = pvs->GetCellCount() < 64 ? pvs->GetCellCount() : 64;
        for (int c = -1; c <= cellsToList; ++c)
        {
            const int count = pvs->CountVisiblePVSObjects(c);
            Check(pvs->ListVisiblePVSObjects(c, listed.data()) == count);
            for (int i = 0; i < count; ++i)
                Check(listed[i] >= 0 && listed[i] < static_cast<int>(objects.size()));
        }
        for (Renderer* renderer : level.renderers)
        {
            const AABB& box = renderer->GetSceneNode().worldAABB;
            pvs->IsAABBPotentiallyVisible(cell, box.GetMin(), box.GetMax());
            pvs->IsAABBPotentiallyVisible(0, box.GetMin(), box.GetMax());
        }
    }

    Matrix4x4f worldToClip;
    worldToClip.SetPerspective(90.0f, 1.0f, 0.3f, 1000.0f);
    worldToClip.Translate(Vector3f(-position.x, -position.y, -position.z));
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(worldToClip, planes);
    float layerFar[Scene::kLayerCount];
    for (float& distance : layerFar)
        distance = planes[kFrustumPlaneFar].m_Distance;
    CullCount count;
    scene.Cull(position, &CountNode, &count, planes, 0xFFFFFFFFu, layerFar, nullptr, true, 1);
    // Each registered renderer once, and PVS objects as often as the set names them.
    const int pvsObjects = scene.GetPVS() != nullptr ? scene.GetPVS()->GetRendererCount() : 0;
    Check(count.nodes <= fuzzpvs::kMaxRenderers + pvsObjects);

    // A renderer that leaves the scene is culled no more, whatever entries named it; it comes back
    // for the next input.
    level.renderers[0]->SetEnabled(false);
    scene.Cull(position, &CountNode, &count, planes, 0xFFFFFFFFu, layerFar, nullptr, true, 2);
    level.renderers[0]->SetEnabled(true);
    ProcessPendingRendererUpdates();
    return 0;
}
