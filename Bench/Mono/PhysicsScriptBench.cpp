// What the script bindings add to the physics: Physics.Raycast from a script against a world of
// 1,000 box colliders (a 32 × 32 grid less 24), one closest-hit ray per call, against the same
// query from C++ through the physics manager; and a frame's 1,000 Rigidbody.AddForce calls from a
// script, one per body, against the same calls from C++. The runtime is started once from a data
// folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// Boxes are numbered row by row. Rows 0 to 30 hold 992 of the 1,000, and row 31 holds the last 8.
const int kColliderCount = 1000;
const int kGridColumns = 32;
const int kRaysPerIteration = 1000;
const int kBodyCount = 1000;

// Builds the object in a fixed order: transform and position first, then the collider, then the
// optional rigidbody. Activate comes last, so the object becomes active with all its components
// attached and its position already set.
GameObject* MakeBox(const Vector3f& position, bool body)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    BoxCollider* box = static_cast<BoxCollider*>(CreateObjectOfClass(ClassID::BoxCollider));
    box->ResetToDefaults();
    gameObject->AddComponentInternal(box);
    if (body)
    {
        Rigidbody* rigidbody = static_cast<Rigidbody*>(CreateObjectOfClass(ClassID::Rigidbody));
        rigidbody->ResetToDefaults();
        gameObject->AddComponentInternal(rigidbody);
    }
    gameObject->Activate();
    return gameObject;
}

// The runtime, the engine with a physics manager, the grid of static boxes, the bodies floating
// far above it, and the script's loops, for the whole run.
struct PhysicsWorld
{
    // Set only as the constructor's last step. Every early return leaves it false, and the
    // benchmarks test it before they touch any other member.
    bool ready = false;
    PhysicsManager* manager = nullptr;
    // Holds the native bodies in the order in which managedBodies holds their wrappers, so both
    // AddForce benchmarks work on the same objects.
    std::vector<Rigidbody*> bodies;
    MonoArray* managedBodies = nullptr;
    uint32_t managedBodiesHandle = 0;
    MonoMethod* raycasts = nullptr;
    MonoMethod* addForces = nullptr;

    PhysicsWorld()
    {
        if (!ProvideDynamicsClasses() || !monobench::StartEngineFromDataFolder(QUARN_PHYSICS_BENCH_DATA_FOLDER))
            return;
        manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
        // The manager is entered in the table before it is reset and awakened. The SDK is tested
        // only after AwakeAfterLoad, and before any collider or body is made.
        GetGameManagerTable().managers[kPhysicsManagerSlot] = manager;
        manager->ResetToDefaults();
        manager->AwakeAfterLoad(0);
        if (GetPhysicsSDK() == nullptr)
        {
            std::fprintf(stderr, "The physics layer did not start\n");
            return;
        }
        // The remainder gives the column and the quotient the row, both spaced 2 units apart. Box
        // 37 is in column 5 of row 1, so it stands at (10, 0, 2).
        for (int i = 0; i < kColliderCount; ++i)
            MakeBox(Vector3f((i % kGridColumns) * 2.0f, 0.0f, (i / kGridColumns) * 2.0f), false);
        const int bodyCount = monobench::BenchObjectCount(kBodyCount);
        for (int i = 0; i < bodyCount; ++i)
        {
            // At a height of 500 the bodies are out of reach of the C++ rays, which start at
            // height 10 and point down.
            GameObject* box = MakeBox(Vector3f((i % kGridColumns) * 2.0f, 500.0f, (i / kGridColumns) * 2.0f), true);
            Rigidbody* body = static_cast<Rigidbody*>(box->FindComponentOfClass(ClassID::Rigidbody));
            // Without gravity the bodies are not pulled down towards the grid that the rays are
            // cast against.
            body->SetUseGravity(false);
            bodies.push_back(body);
        }

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnPhysicsBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnPhysicsBench", "PhysicsLoops") : nullptr;
        raycasts = loops != nullptr ? mono_class_get_method_from_name(loops, "Raycasts", 2) : nullptr;
        addForces = loops != nullptr ? mono_class_get_method_from_name(loops, "AddForces", 1) : nullptr;
        MonoManager* monoManager = GetMonoManager();
        // The managed Rigidbody class is needed as the element type of the array handed to the
        // script. It stays null without a MonoManager, and the test below then ends the set-up.
        MonoClass* bodyClass =
            monoManager != nullptr ? monoManager->GetManagedClassForClassID(ClassID::Rigidbody) : nullptr;
        if (raycasts == nullptr || addForces == nullptr || bodyClass == nullptr)
        {
            std::fprintf(stderr, "QuarnPhysicsBench.dll lacks QuarnPhysicsBench.PhysicsLoops\n");
            return;
        }
        managedBodies = mono_array_new(mono_domain_get(), bodyClass, bodies.size());
        // Pinned before it is filled, because making wrappers can allocate managed memory and
        // start a collection. The array must survive that without moving, or the slot addresses
        // computed in the loop would go stale.
        managedBodiesHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(managedBodies), 1);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            void* slot = GetManagedArrayElementAddress(managedBodies, sizeof(MonoObject*), i);
            // A reference stored in a managed array from native code must go through the write
            // barrier, so that a generational collector learns of it. Once stored, the pinned
            // array also keeps the wrapper reachable.
            mono_gc_wbarrier_set_arrayref(managedBodies, slot, GetManagedWrapper(bodies[i]));
        }
        ready = true;
    }

    // Takes the argument list ready made, since the two loops differ in their parameters: Raycasts
    // has two and AddForces one. A managed exception is returned as false.
    bool Invoke(MonoMethod* method, void** arguments)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(method, nullptr, arguments, &exception);
        return exception == nullptr;
    }
};

PhysicsWorld& World()
{
    // The first benchmark to run pays for the set-up, before its timed loop begins. Later ones get
    // the same world, whether or not it became ready.
    static PhysicsWorld s_World;
    return s_World;
}

void BM_RaycastFromScript(benchmark::State& state)
{
    PhysicsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the physics benchmark's world could not be made");
        return;
    }
    // These two are not const because their addresses go into an array of void*, which is how Mono
    // takes int arguments.
    int count = monobench::BenchObjectCount(kRaysPerIteration);
    int columns = kGridColumns;
    for (auto _ : state)
    {
        void* arguments[] = {&count, &columns};
        if (!world.Invoke(world.raycasts, arguments))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    // The managed method is entered once per iteration, so the cost of that one entry is spread
    // over count rays.
    monobench::ReportPerItem(state, "per_ray", count);
}
BENCHMARK(BM_RaycastFromScript)->Unit(benchmark::kMicrosecond);

void BM_RaycastFromCpp(benchmark::State& state)
{
    PhysicsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the physics benchmark's world could not be made");
        return;
    }
    const int count = monobench::BenchObjectCount(kRaysPerIteration);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            // Ray i starts 10 units above the centre of box i: ray 37 starts at (10, 10, 2). The
            // second remainder wraps the row, so an index of 1,024 would begin again at row 0
            // instead of leaving the grid.
            const Vector3f origin((i % kGridColumns) * 2.0f, 10.0f, ((i / kGridColumns) % kGridColumns) * 2.0f);
            RaycastHit hit;
            // The mask has every bit set except bit 2. A ray that hits nothing adds nothing to the
            // sum.
            if (world.manager->Raycast(Ray(origin, Vector3f(0.0f, -1.0f, 0.0f)), 100.0f, hit, ~(1 << 2)))
                sum += hit.distance;
        }
        // Marks the sum as used, so the compiler cannot discard the work that produced it.
        benchmark::DoNotOptimize(sum);
    }
    monobench::ReportPerItem(state, "per_ray", count);
}
BENCHMARK(BM_RaycastFromCpp)->Unit(benchmark::kMicrosecond);

void BM_AddForceFromScript(benchmark::State& state)
{
    PhysicsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the physics benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        // The array is a reference type, so its pointer is passed as it is and not by address.
        void* arguments[] = {world.managedBodies};
        if (!world.Invoke(world.addForces, arguments))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_call", static_cast<double>(world.bodies.size()));
}
BENCHMARK(BM_AddForceFromScript)->Unit(benchmark::kMicrosecond);

void BM_AddForceFromCpp(benchmark::State& state)
{
    PhysicsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the physics benchmark's world could not be made");
        return;
    }
    const Vector3f push(0.0f, 1.0f, 0.0f);
    for (auto _ : state)
    {
        // Nothing in this loop steps the simulation, so the time measured is that of the AddForce
        // calls alone.
        for (Rigidbody* body : world.bodies)
            body->AddForce(push, 0);
    }
    monobench::ReportPerItem(state, "per_call", static_cast<double>(world.bodies.size()));
}
BENCHMARK(BM_AddForceFromCpp)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
