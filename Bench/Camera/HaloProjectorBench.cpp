// Halos and projectors on the null device.
// - RenderHalos: 3,120 halos (the most one chunk takes) written into the dynamic buffer and drawn,
//   against the floor: memcpy of the same 65,520 vertices' bytes. Items are halos.
// - A projector over 1,000 renderers in front of it (its cull, the camera test and the per-receiver
//   set-up and draw), against Scene::Cull of the same frustum alone. Items are renderers.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times halo and projector rendering, with a cheaper floor to compare against. A World builds a
// small engine by hand (null device, class registry, message tables, scene, camera, projector and
// a chosen number of boxes), and its destructor takes it down again. Set-up stays outside the
// timed loops, which call the render methods directly. The device, registry and manager table that
// a World fills are global, so two Worlds must not be alive at once.
const char kPlainShaderText[] = "Shader \"Bench/Plain\" { SubShader { Pass { Lighting Off } } }";

bool IsSmoke()
{
    // The variable's presence decides, not its value: even QUARN_BENCH_SMOKE=0 selects the short
    // run.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// A unit cube (half extents of 0.5) whose Render does nothing, so the time goes to culling and
// draw set-up rather than to geometry.
class BoxRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BoxRenderer, Renderer, 196)
public:
    BoxRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode) {}
    void Render(int, const ChannelBindings&) override {}
    void GetLocalAABB(AABB& outBox) override { outBox = AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)); }
};
QUARN_IMPLEMENT_OBJECT_CLASS(BoxRenderer)

struct World
{
    // Members are destroyed after the destructor's body has run, so the device outlives the
    // objects deleted there.
    NullGfxDevice device;
    Scene* scene = nullptr;
    HaloManager* halos = nullptr;
    Camera* camera = nullptr;
    Projector* projector = nullptr;
    // Owned by the World and stored as component, transform, game object. The destructor walks the
    // list backwards, so a game object goes before its parts.
    std::vector<Object*> objects;

    explicit World(int renderers)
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
        ProvideHaloClasses();
        ProvideProjectorClass();
        RegisterEngineClasses();
        // BoxRenderer is not an engine class, so it is registered by hand. This belongs before
        // BuildClassRegistry, because the boxes are later created by class ID.
        Object::RegisterClassLifecycleCallbacks(BoxRenderer::kClassID, &BoxRenderer::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Renderer::InitializeClass();
        handler.BuildMessageTables();
        InitShaderGlobals();

        scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
        // The scene goes into its slot before any box is activated, as nothing below hands the
        // boxes a scene.
        GetGameManagerTable().managers[kSceneSlot] = scene;
        halos = static_cast<HaloManager*>(CreateObjectOfClass(ClassID::HaloManager));
        HaloManager::SetHaloMaterial(Material::CreateMaterialFromText(kPlainShaderText, 0));

        camera = static_cast<Camera*>(AddToNewObject(ClassID::Camera, Vector3f(0, 0, -1)));
        projector = static_cast<Projector*>(AddToNewObject(ClassID::Projector, Vector3f(0, 0, 0)));
        projector->SetMaterial(Material::CreateMaterialFromText(kPlainShaderText, 0));
        // At 90 degrees the frustum's half height equals the distance: a box at y = 40 lies
        // outside at z = 20 but inside at z = 60. So the cull has boxes to reject as well as to
        // keep.
        projector->SetFieldOfView(90.0f);
        projector->SetFarClipPlane(200.0f);

        // The fixed seed gives the projector benchmark and its floor the same boxes. x and y fall
        // within 50 of the axis and z between 10 and 110, short of the far plane at 200.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
        for (int i = 0; i < renderers; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
            Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
            transform->ResetToDefaults();
            gameObject->AddComponentInternal(transform);
            transform->SetPosition(Vector3f(spread(random), spread(random), 60.0f + spread(random)));
            BoxRenderer* renderer = static_cast<BoxRenderer*>(CreateObjectOfClass(BoxRenderer::kClassID));
            renderer->SetMaterialCount(1);
            gameObject->AddComponentInternal(renderer);
            gameObject->Activate();
            objects.insert(objects.end(), {renderer, transform, gameObject});
        }
        ProcessPendingRendererUpdates();
    }

    // Builds a game object with a transform and one component of the given class, and returns the
    // component, which the World still owns. The caller casts the result, so the class ID must
    // match that cast. The object is not activated.
    Object* AddToNewObject(int32_t classID, const Vector3f& position)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetPosition(position);
        Object* component = CreateObjectOfClass(classID);
        gameObject->AddComponentInternal(static_cast<Component*>(component));
        objects.insert(objects.end(), {component, transform, gameObject});
        return component;
    }

    ~World()
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        // The halo material is a static setting that would outlive this World, so it is cleared
        // before the loop below deletes the material.
        HaloManager::SetHaloMaterial(nullptr);
        // Materials and shaders made from text are not in the objects list, so they are found by
        // class. Shaders are collected after the materials are gone, so the list holds just those
        // still alive.
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            std::vector<Object*> leftovers;
            Object::CollectObjectsOfClass(classID, &leftovers);
            for (Object* object : leftovers)
                DeleteObject(object);
        }
        DeleteObject(halos);
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(scene);
        CleanupDefaultShader();
        // The last three calls undo the constructor's first steps in reverse: registry, device,
        // shader services.
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
        RemoveShaderLayerServices();
    }
};

void BM_RenderHalos(benchmark::State& state)
{
    World world(0);
    const int count = IsSmoke() ? 31 : static_cast<int>(state.range(0));
    // Lays the halos out 60 to a row: halo 61 lands at x = -29, y = -25. The full 3,120 fill 52
    // rows, with sizes cycling from 1 to 5.
    for (int i = 0; i < count; ++i)
    {
        const int handle = world.halos->AddHalo();
        world.halos->UpdateHalo(handle, Vector3f(float(i % 60) - 30.0f, float(i / 60) - 26.0f, 40.0f),
                                ColorRGBA32(200, 180, 120, 255), 1.0f + float(i % 5), 1);
    }
    for (auto _ : state)
        world.halos->RenderHalos(*world.camera);
    state.SetItemsProcessed(state.iterations() * count);
}
// At 21 vertices a halo, 3,120 halos make 65,520 vertices. One more would make 65,541, beyond the
// 65,536 that 16-bit indices can address.
BENCHMARK(BM_RenderHalos)->Arg(3120)->Unit(benchmark::kMicrosecond);

// The floor: the same vertex bytes copied, nothing computed.
void BM_CopyHaloVertexBytes(benchmark::State& state)
{
    const int count = IsSmoke() ? 31 : static_cast<int>(state.range(0));
    // For 3,120 halos this is 3,120 * 21 * 24 = 1,572,480 bytes.
    const size_t bytes = size_t(count) * HaloManager::kVerticesPerHalo * 24;
    // Both buffers are filled here, so their memory has been touched before the first timed copy.
    std::vector<uint8_t> source(bytes, 7), target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopyHaloVertexBytes)->Arg(3120)->Unit(benchmark::kMicrosecond);

void BM_ProjectorOverRenderers(benchmark::State& state)
{
    const int count = IsSmoke() ? 10 : static_cast<int>(state.range(0));
    World world(count);
    for (auto _ : state)
        world.projector->RenderProjector(*world.camera);
    // Counts the boxes in the scene, not those that pass the cull. The floor below does the same,
    // so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ProjectorOverRenderers)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Cull callback: userData must point to an int, which goes up by one per node reported.
void CountNode(void* userData, SceneNode&, const Plane*, int, bool)
{
    ++*static_cast<int*>(userData);
}

// The floor: the scene's cull of the projector's frustum, with nothing done per renderer.
void BM_SceneCullOfTheProjectorFrustum(benchmark::State& state)
{
    const int count = IsSmoke() ? 10 : static_cast<int>(state.range(0));
    World world(count);
    Matrix4x4f projection, flip;
    world.projector->GetProjectionMatrix(projection);
    // The projection looks down -z while the projector faces +z, so z is negated first: a point at
    // z = 50 enters the projection at -50. No view matrix is needed because the projector sits
    // unrotated at the origin; moving it in World would call for one here.
    flip.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f worldToClip;
    MatrixProduct4x4(projection, flip, worldToClip);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(worldToClip, planes);
    // Gives each layer the last plane's distance as its limit. A plane's offset is measured from
    // the origin, which is also the viewpoint passed to Cull, so it serves as a viewing distance.
    float layerFar[Scene::kLayerCount];
    for (float& distance : layerFar)
        distance = planes[kFrustumPlaneCount - 1].GetDistance();
    // Runs on across iterations and serves to keep the cull's result in use; it is not a count per
    // frame.
    int found = 0;
    for (auto _ : state)
    {
        world.scene->Cull(Vector3f(0, 0, 0), &CountNode, &found, planes, ~0u, layerFar, nullptr, false, 1);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SceneCullOfTheProjectorFrustum)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
