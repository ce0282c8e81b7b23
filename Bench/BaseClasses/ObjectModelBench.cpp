// The instance-ID map against std::unordered_map<int, Object*>, and the class registry's
// derived-from test against dynamic_cast, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"

namespace
{
// The maps only store these; they are never dereferenced.
Object* FakeObject(int32_t key)
{
    // Going through uint32_t first zero-extends a negative key instead of sign-extending it. With
    // 64-bit pointers key -12 becomes 4294967284, then 4294967284 * 16 + 16 = 68719476560. The
    // multiplication keeps the low four bits clear, as in an aligned pointer, and the added 16
    // keeps key 0 from turning into a null pointer, which would look like a failed lookup.
    return reinterpret_cast<Object*>(static_cast<uintptr_t>(static_cast<uint32_t>(key)) * 16 + 16);
}

// Run-time IDs as the engine hands them out: -12, -14, ...
std::vector<int32_t> RunTimeIDs(size_t count)
{
    std::vector<int32_t> ids(count);
    // Index 0 gives -12, index 1 gives -14 and index 999 gives -2010. The IDs are distinct, and
    // the last element is the lowest, which the insert and erase benchmarks rely on when they
    // carry on from back() - 2.
    for (size_t i = 0; i < count; ++i)
        ids[i] = -12 - 2 * static_cast<int32_t>(i);
    return ids;
}

// The smoke run under the sanitizers only checks that each benchmark works; it skips the
// million-object set-ups.
size_t LiveCount(const benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    // Setting the variable to anything, even an empty value, counts as a smoke run. An argument of
    // 1000 is unchanged by the cap, while 1000000 drops to 1000.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? std::min<size_t>(count, 1000) : count;
}

// Lookups in random order over the live keys, so large maps miss the cache as real lookups do.
std::vector<int32_t> LookupOrder(const std::vector<int32_t>& ids)
{
    std::vector<int32_t> order(ids);
    // The fixed seed gives both maps the same lookup sequence for the same count, so their times
    // can be compared.
    std::mt19937 random(42);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

void InstanceIDMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = RunTimeIDs(LiveCount(state));
    InstanceIDMap map;
    // Filling the map and shuffling the keys happen before the state loop, so neither is timed.
    for (int32_t id : ids)
        map.Insert(id, FakeObject(id));
    const std::vector<int32_t> order = LookupOrder(ids);
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(order[next]));
        // Wrapping with a compare rather than a modulo keeps a division out of the timed lookup.
        if (++next == order.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InstanceIDMapFind)->Arg(1000)->Arg(1000000);

void UnorderedMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = RunTimeIDs(LiveCount(state));
    std::unordered_map<int, Object*> map;
    for (int32_t id : ids)
        map.emplace(id, FakeObject(id));
    const std::vector<int32_t> order = LookupOrder(ids);
    size_t next = 0;
    for (auto _ : state)
    {
        std::unordered_map<int, Object*>::const_iterator found = map.find(order[next]);
        // Turning the iterator into a pointer makes this loop yield the same kind of result as
        // InstanceIDMap::Find. Each key looked up was inserted above, so the null branch is not
        // expected to run.
        benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
        if (++next == order.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnorderedMapFind)->Arg(1000)->Arg(1000000);

// Steady state with N live objects: each iteration destroys the oldest object and creates a new
// one (one erase and one insert), as the engine's object churn does.
void InstanceIDMapInsertErase(benchmark::State& state)
{
    const std::vector<int32_t> ids = RunTimeIDs(LiveCount(state));
    InstanceIDMap map;
    // The deque holds the live IDs with the oldest at the front. It must change in step with the
    // map, or the front would name a key that has already been erased.
    std::deque<int32_t> live(ids.begin(), ids.end());
    for (int32_t id : ids)
        map.Insert(id, FakeObject(id));
    // Continues the sequence below the lowest live ID, so an insert never meets an existing key:
    // with 1000 objects back() is -2010 and the first new ID is -2012.
    int32_t nextID = ids.back() - 2;
    for (auto _ : state)
    {
        // Erasing before inserting means the map holds N - 1 entries for a moment and then N
        // again, never N + 1, so churn alone does not raise the peak size.
        map.Erase(live.front());
        live.pop_front();
        map.Insert(nextID, FakeObject(nextID));
        live.push_back(nextID);
        nextID -= 2;
    }
    // One item is an erase and insert pair, not a single operation.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InstanceIDMapInsertErase)->Arg(1000)->Arg(1000000);

void UnorderedMapInsertErase(benchmark::State& state)
{
    const std::vector<int32_t> ids = RunTimeIDs(LiveCount(state));
    std::unordered_map<int, Object*> map;
    std::deque<int32_t> live(ids.begin(), ids.end());
    for (int32_t id : ids)
        map.emplace(id, FakeObject(id));
    int32_t nextID = ids.back() - 2;
    for (auto _ : state)
    {
        map.erase(live.front());
        live.pop_front();
        map.emplace(nextID, FakeObject(nextID));
        live.push_back(nextID);
        nextID -= 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnorderedMapInsertErase)->Arg(1000)->Arg(1000000);

// The same churn, but the destroyed object is a random live one rather than the oldest, so the
// erase lands anywhere in either table.
std::vector<uint32_t> RandomPicks()
{
    // The picks are drawn ahead of time so that the generator's cost stays out of the timed loop.
    // The size must remain a power of two, because the callers wrap their index with a mask of
    // size() - 1.
    std::vector<uint32_t> picks(1 << 16);
    std::mt19937 random(99);
    for (uint32_t& pick : picks)
        pick = random();
    return picks;
}

void InstanceIDMapInsertEraseRandom(benchmark::State& state)
{
    // Order does not matter here, so a plain vector replaces the deque: any slot can be the victim
    // and is reused in place.
    std::vector<int32_t> live = RunTimeIDs(LiveCount(state));
    InstanceIDMap map;
    for (int32_t id : live)
        map.Insert(id, FakeObject(id));
    const std::vector<uint32_t> picks = RandomPicks();
    size_t nextPick = 0;
    int32_t nextID = live.back() - 2;
    for (auto _ : state)
    {
        // With 1000 live objects a pick of 123456 selects slot 456.
        const size_t victim = picks[nextPick] % live.size();
        // The mask is 65535, so index 65535 steps to 65536 & 65535 = 0 and the picks repeat from
        // the start.
        nextPick = (nextPick + 1) & (picks.size() - 1);
        map.Erase(live[victim]);
        map.Insert(nextID, FakeObject(nextID));
        // The new ID takes over the victim's slot, so the vector keeps listing exactly the keys in
        // the map and a later pick cannot name an erased one.
        live[victim] = nextID;
        nextID -= 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InstanceIDMapInsertEraseRandom)->Arg(1000)->Arg(1000000);

void UnorderedMapInsertEraseRandom(benchmark::State& state)
{
    std::vector<int32_t> live = RunTimeIDs(LiveCount(state));
    std::unordered_map<int, Object*> map;
    for (int32_t id : live)
        map.emplace(id, FakeObject(id));
    const std::vector<uint32_t> picks = RandomPicks();
    size_t nextPick = 0;
    int32_t nextID = live.back() - 2;
    for (auto _ : state)
    {
        const size_t victim = picks[nextPick] % live.size();
        nextPick = (nextPick + 1) & (picks.size() - 1);
        map.erase(live[victim]);
        map.emplace(nextID, FakeObject(nextID));
        live[victim] = nextID;
        nextID -= 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnorderedMapInsertEraseRandom)->Arg(1000)->Arg(1000000);

// A hierarchy a few levels deep under Component, with IDs the engine does not use.
class BenchBehaviour : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchBehaviour, Component, 194)
public:
    BenchBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
class BenchRenderer : public BenchBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchRenderer, BenchBehaviour, 195)
public:
    BenchRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : BenchBehaviour(allocator, mode) {}
};
class BenchMeshRenderer : public BenchRenderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchMeshRenderer, BenchRenderer, 196)
public:
    BenchMeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : BenchRenderer(allocator, mode) {}
};
QUARN_IMPLEMENT_OBJECT_CLASS(BenchBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(BenchRenderer)
QUARN_IMPLEMENT_OBJECT_CLASS(BenchMeshRenderer)

void BuildRegistryOnce()
{
    // Both class-test benchmarks construct MixedObjects, possibly several times each, but the
    // registry is built only once per process.
    static bool built = false;
    if (built)
        return;
    RegisterEngineClasses();
    // The bench classes are added after the engine's, whose Component they derive from, and before
    // BuildClassRegistry, which is called once all the classes are registered.
    Object::RegisterClassLifecycleCallbacks(BenchBehaviour::kClassID, &BenchBehaviour::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(BenchRenderer::kClassID, &BenchRenderer::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(BenchMeshRenderer::kClassID, &BenchMeshRenderer::RegisterClass, nullptr,
                                            nullptr);
    Object::BuildClassRegistry();
    built = true;
}

// 1024 objects of mixed classes, about half of them derived from BenchBehaviour.
class MixedObjects
{
public:
    MixedObjects()
    {
        BuildRegistryOnce();
        // Four of the eight entries are BenchBehaviour or derive from it, with BenchMeshRenderer
        // listed twice, hence the half. The entry count must match the modulo 8 below.
        const int32_t classes[] = {ClassID::GameObject, ClassID::Component, BenchBehaviour::kClassID,
                                   BenchRenderer::kClassID, BenchMeshRenderer::kClassID, ClassID::EditorExtension,
                                   BenchMeshRenderer::kClassID, ClassID::GameObject};
        // A fixed seed gives DerivedFromTest and DynamicCast the same sequence of classes.
        std::mt19937 random(7);
        for (int i = 0; i < 1024; ++i)
            objects.push_back(CreateObjectOfClass(classes[random() % 8]));
    }
    ~MixedObjects()
    {
        for (Object* object : objects)
            DeleteObject(object);
    }
    std::vector<Object*> objects;
};

void DerivedFromTest(benchmark::State& state)
{
    MixedObjects mixed;
    for (auto _ : state)
    {
        int derived = 0;
        for (Object* object : mixed.objects)
            derived += IsDerivedFrom(object->GetClassIDOfInstance(), BenchBehaviour::kClassID);
        benchmark::DoNotOptimize(derived);
    }
    // Items are single tests, 1024 per iteration, so the rate is per object rather than per pass
    // over the array.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mixed.objects.size()));
}
BENCHMARK(DerivedFromTest);

void DynamicCast(benchmark::State& state)
{
    MixedObjects mixed;
    for (auto _ : state)
    {
        int derived = 0;
        // Walks the same objects and counts the same matches as DerivedFromTest, so only the kind
        // of test differs.
        for (Object* object : mixed.objects)
            derived += dynamic_cast<BenchBehaviour*>(object) != nullptr;
        benchmark::DoNotOptimize(derived);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mixed.objects.size()));
}
BENCHMARK(DynamicCast);
} // namespace

BENCHMARK_MAIN();
