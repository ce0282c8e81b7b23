// Building and sorting a camera's render objects: 10,000 visible renderers with 16 materials
// over three queues turned into records (RenderLoop::BuildObjects) and their first-pass entries
// sorted with the opaque order, against the floor: std::sort of the same number of precomputed
// 64-bit keys (queue, material, depth) copied fresh each iteration. Items are renderers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times turning visible renderers into render objects and sorting their first-pass entries,
// against sorting ready-made integer keys. Level builds the engine state, materials, a camera and
// boxes, then acquires a scene slot for each box, so no culling takes part. The timed loop hands
// those slots to a RenderLoop, reads back its opaque objects and sorts small entries that refer to
// them by index. Slots are acquired after the pending renderer updates have run and must be
// released before the renderers are deleted.
const int kMaterialCount = 16;

bool IsSmoke()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// Takes 64 bits because benchmark arguments come that wide. A smoke run turns 10,000 into 100.
int Scaled(int64_t count)
{
    return static_cast<int>(IsSmoke() ? count / 100 : count);
}

// A unit cube with an empty Render. This benchmark needs just its bounds and its material.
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
    NullGfxDevice device;
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    // Kept apart from the objects list so that the destructor can delete them after the renderers
    // that use them.
    std::vector<Material*> materials;
    std::vector<Object*> objects;
    // Slots borrowed from the scene, one per box in order of creation. They are valid until the
    // destructor releases them.
    std::vector<SceneSlot*> visible;

    explicit Level(int count)
    {
        SetCurrentThreadAsMainThread();
        InstallShaderLayerServices();
        SetGfxDevice(&device);
        ResetClassRegistryForTests();
        ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
        ProvideGraphicsClasses();
        ProvideShaderClasses();
        ProvideMaterialClasses();
        ProvideSceneClasses();
        ProvideCameraClasses();
        RegisterEngineClasses();
        // Registered by hand, ahead of BuildClassRegistry, because the loop below creates the
        // boxes by class ID.
        Object::RegisterClassLifecycleCallbacks(BoxRenderer::kClassID, &BoxRenderer::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Renderer::InitializeClass();
        handler.BuildMessageTables();

        scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
        GetGameManagerTable().managers[kSceneSlot] = scene;
        // Dealt out in turn to 16 materials: six get 2000, five get 2450 and five get 1000. The
        // values are not ascending, so creation order is not already queue order.
        const int queues[3] = {2000, 2450, 1000};
        for (int i = 0; i < kMaterialCount; ++i)
        {
            Material* material = Material::CreateMaterial(nullptr, 0);
            material->SetRenderQueue(queues[i % 3]);
            materials.push_back(material);
        }
        GameObject* cameraObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* cameraTransform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        cameraTransform->ResetToDefaults();
        cameraObject->AddComponentInternal(cameraTransform);
        camera = static_cast<Camera*>(CreateObjectOfClass(ClassID::Camera));
        cameraObject->AddComponentInternal(camera);
        objects.insert(objects.end(), {camera, cameraTransform, cameraObject});

        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
        for (int i = 0; i < count; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
            Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
            transform->ResetToDefaults();
            gameObject->AddComponentInternal(transform);
            // The absolute value keeps z between 1 and 101, in front of a camera left at the
            // origin and facing +z.
            transform->SetPosition(Vector3f(spread(random), spread(random), 1.0f + std::abs(spread(random))));
            BoxRenderer* renderer = static_cast<BoxRenderer*>(CreateObjectOfClass(BoxRenderer::kClassID));
            renderer->SetMaterialCount(1);
            // The material is random rather than taken in turn, so neighbours in the visible list
            // seldom share one and the sort has to group them.
            renderer->SetMaterialAt(PPtr<Material>(materials[random() % kMaterialCount]), 0);
            gameObject->AddComponentInternal(renderer);
            gameObject->Activate();
            objects.insert(objects.end(), {renderer, transform, gameObject});
        }
        // Has to run before the slots are acquired, so that the renderers' scene nodes are up to
        // date.
        ProcessPendingRendererUpdates();
        for (Object* object : objects)
        {
            // The list also holds transforms, game objects and the camera, so the cast picks out
            // the boxes.
            if (BoxRenderer* renderer = dynamic_cast<BoxRenderer*>(object))
                visible.push_back(&AcquireSceneSlot(renderer->GetSceneNode(), 1));
        }
    }

    ~Level()
    {
        // Gives back the slots taken in the constructor while the renderers, through which the
        // nodes are reached, still exist.
        for (Object* object : objects)
        {
            if (BoxRenderer* renderer = dynamic_cast<BoxRenderer*>(object))
                ReleaseSceneSlot(renderer->GetSceneNode());
        }
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        for (Material* material : materials)
            DeleteObject(material);
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(scene);
        CleanupDefaultShader();
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
        RemoveShaderLayerServices();
    }
};

void BM_BuildAndSortRenderObjects(benchmark::State& state)
{
    Level level(Scaled(state.range(0)));
    RenderLoop loop;
    // Lives outside the loop, as clear() keeps its capacity and later iterations need not allocate
    // again.
    std::vector<RenderPassEntry> entries;
    for (auto _ : state)
    {
        // The camera comes first, then the build, then the read: the reference taken below is to
        // the loop's own list, filled by BuildObjects.
        loop.PrepareForCamera(*level.camera);
        loop.BuildObjects(level.visible);
        std::vector<RenderObjectData>& objects = loop.GetOpaqueObjects();
        entries.clear();
        // An entry holds an index and a pass bit, so the sort moves small entries and leaves the
        // records in place.
        for (size_t i = 0; i < objects.size(); ++i)
            entries.push_back(RenderPassEntry{static_cast<int32_t>(i), VertexLitRenderLoop::kFirstPassBit});
        // The comparison looks the records up through objects.data(), so the list must not change
        // or move while the sort runs.
        std::sort(entries.begin(), entries.end(),
                  OpaquePassLess(objects.data(), VertexLitRenderLoop::kFirstPassBit));
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(level.visible.size()));
}
BENCHMARK(BM_BuildAndSortRenderObjects)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The floor: the keys an ideal loop would sort, already computed.
void BM_SortPrecomputedKeys(benchmark::State& state)
{
    const int count = Scaled(state.range(0));
    std::mt19937 random(7);
    std::vector<uint64_t> keys(static_cast<size_t>(count));
    for (uint64_t& key : keys)
    {
        // Gives 1000, 1500 or 2000. They differ from the queues in Level; what matters here is
        // having three groups.
        const uint64_t queue = 1000 + random() % 3 * 500;
        const uint64_t material = random() % kMaterialCount;
        const uint64_t depth = random() & 0xFFFFFFu;
        // The queue starts at bit 48, the material at bit 32 and the depth fills the low 24 bits,
        // so the fields cannot overlap. Comparing keys therefore compares queue, then material,
        // then depth: queue 1500 with material 15 sorts before queue 2000 with material 0. The
        // parts are 64 bits wide already, which these shifts need.
        key = queue << 48 | material << 32 | depth;
    }
    std::vector<uint64_t> work(keys.size());
    for (auto _ : state)
    {
        // Without a fresh copy, later iterations would sort data that is already in order. The
        // copy, 80,000 bytes for 10,000 keys, is part of the time measured.
        std::memcpy(work.data(), keys.data(), keys.size() * sizeof(uint64_t));
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SortPrecomputedKeys)->Arg(10000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
