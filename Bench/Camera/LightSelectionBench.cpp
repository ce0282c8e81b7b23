// Per-object light selection: 10,000 objects spread over a 200-unit square, each choosing among 8
// or 32 lights (one directional, the rest point and spot lights of range 40 scattered over the
// same square) as the forward loop does (collect, sort, split into pixel, vertex and harmonic
// lights, fades), against the floor: a loop that only scores every light's importance for every
// object. Items are objects.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times the choice of lights for many objects against a loop that just scores the lights. LitLevel
// builds the engine state and the lights, while LitObjects makes bare scene nodes and slots with
// no renderers or scene behind them. Both benchmarks build the two with fixed seeds, so they work
// on the same lights and boxes. The level is made first and outlives the objects, and the
// selection reads its lights through the LightManager of the level's RenderSettings.
const int kObjectCount = 10000;

bool IsSmoke()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// Integer division: 10,000 becomes 100 in a smoke run, and a count below 100 would become 0.
int Scaled(int count)
{
    return IsSmoke() ? count / 100 : count;
}

// Nodes and slots point at each other, so a copy of this struct would still point into the
// original.
struct LitObjects
{
    // Sized once in the constructor and not grown after that, because growth would move the slots
    // that the nodes point at.
    std::vector<SceneSlot> slots;
    // Nodes stay where they are made: their slots point at them.
    std::deque<SceneNode> nodes;

    explicit LitObjects(int count) : slots(count)
    {
        for (int i = 0; i < count; ++i)
            nodes.emplace_back(nullptr);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
        for (int i = 0; i < count; ++i)
        {
            // A flat slab: x and z reach 100 either way, y just 10.
            const Vector3f center(spread(random), spread(random) * 0.1f, spread(random));
            SceneSlot& slot = slots[i];
            // The matrix is a pure translation, which is why the inverse scale is 1 and the local
            // and world boxes have the same extents. A scale added here would have to be carried
            // into all three.
            slot.worldMatrix.SetTranslate(center);
            slot.inverseScale = 1.0f;
            slot.bounds = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            slot.node = &nodes[i];
            nodes[i].worldAABB = AABB(center, Vector3f(0.5f, 0.5f, 0.5f));
            nodes[i].slot = &slot;
        }
    }
};

struct LitLevel
{
    NullGfxDevice device;
    RenderSettings* settings = nullptr;
    std::vector<Object*> objects;
    // Borrowed from the objects list, which owns the lights; the scoring loop reads them from
    // here.
    std::vector<const Light*> lights;

    explicit LitLevel(int lightCount)
    {
        SetCurrentThreadAsMainThread();
        SetGfxDevice(&device);
        ResetClassRegistryForTests();
        ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
        ProvideGraphicsClasses();
        ProvideLightClasses();
        ProvideRenderSettingsClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Light::InitializeClass();
        handler.BuildMessageTables();

        settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        // Nothing here passes a light to the LightManager directly, so the settings must be in
        // their slot before the lights are activated.
        GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
        std::uniform_real_distribution<float> unit(0.2f, 1.0f);
        for (int i = 0; i < lightCount; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
            Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
            transform->ResetToDefaults();
            gameObject->AddComponentInternal(transform);
            transform->SetPosition(Vector3f(spread(random), 5.0f, spread(random)));
            Quaternionf down;
            // The up hint is the x axis because the direction is close to straight down, and a y
            // hint would be almost parallel to it.
            LookRotationToQuaternion(Vector3f(0.2f, -1.0f, 0.1f), Vector3f(1, 0, 0), &down);
            transform->SetRotation(down);
            Light* light = static_cast<Light*>(CreateObjectOfClass(ClassID::Light));
            gameObject->AddComponentInternal(light);
            // Light 0 is tested first since 0 % 3 is also 0. Eight lights give one directional,
            // two spots (3 and 6) and five points; 32 give one, ten and 21.
            light->SetType(i == 0 ? kLightTypeDirectional : (i % 3 == 0 ? kLightTypeSpot : kLightTypePoint));
            light->SetSpotAngle(60);
            // A circle of radius 40 covers about an eighth of the 200-unit square, so a given
            // point or spot light leaves most objects out of reach.
            light->SetRange(40);
            // Channels run from 0.2 to 1, so no light is black and their strengths differ, which
            // gives the sort real work.
            light->SetColor(ColorRGBAf(unit(random), unit(random), unit(random), 1));
            gameObject->Activate();
            objects.insert(objects.end(), {light, transform, gameObject});
            lights.push_back(light);
        }
    }

    ~LitLevel()
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        // The settings go after the lights, and their slot is emptied first so that the table does
        // not keep a dead pointer.
        GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
        DeleteObject(settings);
        GetMessageHandler().Cleanup();
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
    }
};

void BM_SelectLightsForObjects(benchmark::State& state)
{
    LitLevel level(static_cast<int>(state.range(0)));
    LitObjects objects(Scaled(kObjectCount));
    const LightManager& manager = level.settings->GetLightManager();
    const ColorRGBAf ambient(0.2f, 0.2f, 0.2f, 1.0f);
    // Both buffers are made once, outside the timing. 1 MiB leaves about 104 bytes for each of
    // 10,000 objects.
    GrowableByteBuffer output(1 << 20);
    GrowableByteBuffer scratch(8192);
    for (auto _ : state)
    {
        // Cleared once per pass, not per object, so the selections of all objects gather in the
        // one buffer.
        output.Clear();
        for (const SceneNode& node : objects.nodes)
            SelectLightsForObject(manager, node, false, false, 4, false, ambient, output, scratch);
        benchmark::DoNotOptimize(output.GetData());
    }
    // Items are objects, not object and light pairs, so the cost per item is expected to rise from
    // 8 lights to 32.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.nodes.size()));
}
BENCHMARK(BM_SelectLightsForObjects)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ScoreEveryLightOnly(benchmark::State& state)
{
    LitLevel level(static_cast<int>(state.range(0)));
    LitObjects objects(Scaled(kObjectCount));
    for (auto _ : state)
    {
        // The sum exists to keep the scores in use. With 32 lights a pass makes 320,000 calls,
        // each looking at the centre of the box alone.
        float total = 0.0f;
        for (const SceneNode& node : objects.nodes)
            for (const Light* light : level.lights)
                total += GetLightImportance(*light, node.worldAABB.m_Center);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.nodes.size()));
}
BENCHMARK(BM_ScoreEveryLightOnly)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
