// Shadow-caster culling of 10,000 renderers spread 1 to 200 units in front of a camera at the
// origin looking down -z (60-degree view), for a directional light (every renderer visited, the
// frustum's sides decide the caster bounds) and a point light of range 60 in the middle of the
// field, against the camera's own Scene::Cull of the same renderers. Items are renderers.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// A smoke run divides this by 100, leaving 100 renderers.
const int kRendererCount = 10000;

int Scaled(int count)
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? count / 100 : count;
}

// Gives the culling code a fixed local box and draws nothing. The material set in Level decides
// whether it has a shadow caster pass.
class BoxRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BoxRenderer, Renderer, 196)
public:
    BoxRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode) {}
    void Render(int, const ChannelBindings&) override {}
    void GetLocalAABB(AABB& outBox) override { outBox = AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)); }
};
QUARN_IMPLEMENT_OBJECT_CLASS(BoxRenderer)

const char kCasterShader[] = "Shader \"Bench/Caster\" {\nSubShader {\n"
                             "  Pass { Color (1, 1, 1, 1) }\n"
                             "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1, 1, 1, 1) }\n"
                             "}\n}\n";

// Sets up the engine in its constructor and takes it down again in its destructor, so each
// benchmark run starts from a fresh registry. Two levels must not be alive at once, because both
// would use the same global device, registry and manager slots.
struct Level
{
    // Installed as the global device by address. As the first member it is destroyed last, after
    // the destructor body has uninstalled it.
    NullGfxDevice device;
    Scene* scene = nullptr;
    RenderSettings* settings = nullptr;
    Material* material = nullptr;
    std::vector<Object*> objects;
    // Index 0 is the directional light and 1 the point light, matching the benchmark's argument.
    // The pointers don't own: the lights are deleted through objects.
    Light* lights[2] = {};
    ShadowCameraData camera;
    float layerFar[Scene::kLayerCount];

    explicit Level(int count)
    {
        SetCurrentThreadAsMainThread();
        SetGfxDevice(&device);
        ResetClassRegistryForTests();
        // Class implementations are provided before RegisterEngineClasses, and BoxRenderer is
        // registered before BuildClassRegistry. A class added after that point would be left out
        // of the registry.
        ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
        ProvideSceneClasses();
        ProvideShaderClasses();
        ProvideMaterialClasses();
        ProvideLightClasses();
        ProvideRenderSettingsClasses();
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(BoxRenderer::kClassID, &BoxRenderer::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        // The class initializers run after the message identifiers exist and before the message
        // tables are built, so the callbacks they register end up in the tables.
        Renderer::InitializeClass();
        Light::InitializeClass();
        handler.BuildMessageTables();
        InstallShaderLayerServices();
        InitShaderGlobals();

        scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
        GetGameManagerTable().managers[kSceneSlot] = scene;
        settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
        // One material shared by all renderers, which is why the destructor deletes it once and
        // separately from objects. Its second pass carries the ShadowCaster tag.
        material = Material::CreateMaterialFromText(kCasterShader, 0);
        int side = 1;
        // For 10,000 renderers the side is 100, which puts columns 2.4 units apart in x and rows
        // 1.99 units apart in z.
        while (side * side < count)
            ++side;
        for (int i = 0; i < count; ++i)
        {
            Transform& transform = AddObject(Vector3f((float(i % side) / side - 0.5f) * 240.0f, 0.0f,
                                                      -1.0f - float(i / side) / side * 199.0f));
            BoxRenderer* renderer = static_cast<BoxRenderer*>(CreateObjectOfClass(BoxRenderer::kClassID));
            // The slot has to exist before index 0 can be filled, and the material is in place
            // before the game object is activated.
            renderer->SetMaterialCount(1);
            renderer->SetMaterialAt(PPtr<Material>(material), 0);
            transform.GetGameObjectPtr()->AddComponentInternal(renderer);
            transform.GetGameObjectPtr()->Activate();
            objects.push_back(renderer);
        }
        // Run once for the whole field, before any benchmark loop, so the first timed pass doesn't
        // pay for it.
        ProcessPendingRendererUpdates();

        Transform& sun = AddObject(Vector3f(0, 50, 0));
        Quaternionf down;
        // The light points steeply down, so the x axis serves as the up vector; the usual y axis
        // would be nearly parallel to the direction and define the roll poorly.
        LookRotationToQuaternion(Vector3f(0.3f, -1.0f, -0.2f), Vector3f(1, 0, 0), &down);
        sun.SetRotation(down);
        lights[0] = AddLight(sun, kLightTypeDirectional);
        // The lamp hangs 5 units above the field, so its range of 60 covers a circle of about 59.8
        // units on the plane of the box centres (the root of 3600 - 25), roughly z = -40 to -160.
        Transform& lamp = AddObject(Vector3f(0, 5, -100));
        lights[1] = AddLight(lamp, kLightTypePoint);
        lights[1]->SetRange(60);

        Matrix4x4f worldToClip;
        worldToClip.SetPerspective(60.0f, 4.0f / 3.0f, 0.3f, 1000.0f);
        camera.worldToClip = worldToClip;
        ExtractProjectionPlanes(worldToClip, camera.frustum);
        camera.farPlaneDistance = camera.frustum[kFrustumPlaneFar].m_Distance;
        // The clip distances repeat the arguments of SetPerspective above and must change with
        // them.
        camera.nearClip = 0.3f;
        camera.farClip = 1000.0f;
        // Shorter than the field: row 75 of 100 lies at 1 + 75 * 1.99 = 150.25 units, so the last
        // quarter of the rows is beyond it.
        camera.shadowDistance = 150.0f;
        for (float& distance : layerFar)
            distance = camera.farPlaneDistance;
    }

    // Makes a game object with only a transform and leaves it inactive, so the caller can add
    // components before calling Activate. Both objects are recorded in objects, which takes care
    // of deleting them.
    Transform& AddObject(const Vector3f& position)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetPosition(position);
        objects.insert(objects.end(), {transform, gameObject});
        return *transform;
    }

    Light* AddLight(Transform& transform, int type)
    {
        Light* light = static_cast<Light*>(CreateObjectOfClass(ClassID::Light));
        transform.GetGameObjectPtr()->AddComponentInternal(light);
        // The type is set before activation, so the light never wakes with another type.
        light->SetType(type);
        transform.GetGameObjectPtr()->Activate();
        objects.push_back(light);
        return light;
    }

    // Undoes the constructor roughly backwards. Components go first, while the scene, material and
    // device are still in place; the services, message handler and registry go only after the last
    // object is deleted.
    ~Level()
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        // Read before the material is deleted, since it is reached only through the material.
        Shader* shader = material->GetShader();
        DeleteObject(material);
        DeleteObject(shader);
        CleanupDefaultShader();
        // Both slots are emptied before their managers are deleted, so the table never holds a
        // dangling pointer.
        GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(settings);
        DeleteObject(scene);
        RemoveShaderLayerServices();
        GetMessageHandler().Cleanup();
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
    }
};

// The argument picks the light, so it must be 0 or 1. Building the level and reserving the lists
// happen outside the timed loop.
void BM_CullShadowCasters(benchmark::State& state)
{
    const int count = Scaled(kRendererCount);
    Level level(count);
    const Light& light = *level.lights[state.range(0)];
    std::vector<ShadowCaster> casters;
    std::vector<ShadowCasterPart> parts;
    casters.reserve(count);
    parts.reserve(count);
    for (auto _ : state)
    {
        // A new bounds object for each pass, so nothing carries over from the pass before.
        MinMaxBounds bounds;
        benchmark::DoNotOptimize(CullShadowCasters(light, level.camera, bounds, casters, parts));
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["casters"] = double(casters.size());
    state.SetLabel(state.range(0) == 0 ? "directional" : "point");
}
BENCHMARK(BM_CullShadowCasters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void AppendNode(void* userData, SceneNode& node, const Plane*, int, bool)
{
    static_cast<std::vector<SceneNode*>*>(userData)->push_back(&node);
}

// Baseline on an identical level and the same camera frustum, so its time per renderer can be set
// against the shadow pass.
void BM_CameraSceneCull(benchmark::State& state)
{
    const int count = Scaled(kRendererCount);
    Level level(count);
    std::vector<SceneNode*> visible;
    // With this capacity kept across clear(), the timed loop measures the cull and the appends,
    // not vector growth.
    visible.reserve(count);
    for (auto _ : state)
    {
        visible.clear();
        level.scene->Cull(Vector3f(), &AppendNode, &visible, level.camera.frustum, 0xFFFFFFFFu, level.layerFar,
                          nullptr, false, 1);
        benchmark::DoNotOptimize(visible.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["visible"] = double(visible.size());
}
BENCHMARK(BM_CameraSceneCull)->Unit(benchmark::kMicrosecond);
} // namespace
BENCHMARK_MAIN();
