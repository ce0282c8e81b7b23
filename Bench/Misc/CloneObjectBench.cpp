// The cost of instantiating a hierarchy: a tree of 1,000 game objects, each with its Transform,
// every node with up to four children (five levels). One iteration clones the whole tree through
// InstantiateObject (collect, create, copy through the block stream, remap, place, wake); the copy
// is destroyed outside the timed part. Reported per hierarchy (the iteration time) and per object.
#include "Runtime/Misc/CloneObject.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "Bench/Serialize/SerializeBenchSupport.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const int kChildrenPerNode = 4;

// A smoke run clones a small tree, so the benchmark only shows it still works.
using serializebench::IsSmokeRun;

void SetUpEngineClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    RegisterEngineClasses();
    Object::BuildClassRegistry();
}

// Node i's parent is node (i - 1) / kChildrenPerNode: a full tree filled level by level, with
// local offsets so that every transform has a pose of its own.
GameObject* BuildTree(int objectCount)
{
    std::vector<Transform*> transforms;
    transforms.reserve(objectCount);
    for (int i = 0; i < objectCount; ++i)
    {
        GameObject* gameObject = CreateGameObject("Node", {"Transform"});
        Transform* transform = gameObject->QueryComponent<Transform>();
        if (i > 0)
            transform->SetParent(transforms[(i - 1) / kChildrenPerNode], false);
        transform->SetLocalPosition(Vector3f(static_cast<float>(i % kChildrenPerNode), 1.0f, 0.0f));
        transforms.push_back(transform);
    }
    return transforms[0]->GetGameObjectPtr();
}

void InstantiateHierarchy(benchmark::State& state)
{
    SetUpEngineClasses();
    const int objectCount = IsSmokeRun() ? 21 : static_cast<int>(state.range(0));
    GameObject* root = BuildTree(objectCount);
    const Quaternionf rotation(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    for (auto _ : state)
    {
        Object* clone = InstantiateObject(root, Vector3f(1.0f, 2.0f, 3.0f), rotation);
        benchmark::DoNotOptimize(clone);
        state.PauseTiming();
        DestroyObjectImmediate(clone);
        state.ResumeTiming();
    }
    DestroyObjectImmediate(root);
    state.counters["objects"] = objectCount;
    // Seconds per game object (its Transform included).
    state.counters["per_object"] = benchmark::Counter(
        objectCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(InstantiateHierarchy)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
