// Scene::Cull over a level of renderers spread in front of the camera, with and without a
// potentially-visible set (every renderer a PVS object, 64 cells), against the floor: a tight
// IsAABBInsidePlanes loop over the same boxes packed in one array. Items are renderers, so the
// rate reads as renderers per second; "allocs/frame" counts heap allocations per cull.
// PVS decoding of a 1,000-cell, 10,000-object stream is measured against a memcpy of the decoded
// matrix bytes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/PotentiallyVisibleSet.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Camera/PVSStreamWriter.h"

namespace
{
// Counts calls to the replaced operator new below, from whatever thread makes them. SceneCull
// reads it before and after each cull and sums the differences, so the running total since program
// start doesn't matter.
std::atomic<long> s_Allocations{0};
} // namespace

// Replaces the global allocator for the whole program, so it must sit outside the unnamed
// namespace. The standard new[] forwards here, which means containers and arrays inside the engine
// are counted too. A request of 0 bytes becomes 1 because malloc(0) may return null, and that
// would be mistaken for running out of memory.
void* operator new(size_t size)
{
    ++s_Allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
// Sized form, which compilers may pick when the size is known. Both forms must release with free,
// since the memory came from malloc.
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace
{
const int kCells = 64;

bool IsSmoke()
{
    // Only the variable's presence counts: setting it to 0 still selects the smoke run.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// The smoke run only proves the benchmark still works.
int Scaled(int64_t count)
{
    // The registered sizes 10,000 and 100,000 become 100 and 1,000 in a smoke run.
    return static_cast<int>(IsSmoke() ? count / 100 : count);
}

// A renderer that costs nothing beyond culling: Render is empty, and every instance reports the
// same local box, so the world boxes differ only by their transforms.
class BoxRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BoxRenderer, Renderer, 196)
public:
    BoxRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode) {}
    void Render(int, const ChannelBindings&) override {}
    void GetLocalAABB(AABB& outBox) override { outBox = AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)); }
};
QUARN_IMPLEMENT_OBJECT_CLASS(BoxRenderer)

void SetUpEngineOnce()
{
    // The library may call a benchmark function several times, and each call builds a new Level,
    // while the class registry and message tables set up here belong to the process. The flag
    // keeps later levels from resetting them.
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideSceneClasses();
    RegisterEngineClasses();
    // BoxRenderer isn't in the engine's own class list, so it is registered by hand, and this must
    // happen before BuildClassRegistry.
    Object::RegisterClassLifecycleCallbacks(BoxRenderer::kClassID, &BoxRenderer::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    // Stands between the two handler calls on purpose: message callbacks can be registered only
    // once the identifiers exist, and they must be in before the tables are built.
    Renderer::InitializeClass();
    handler.BuildMessageTables();
}

// A square field of renderers 1 to 200 units in front of a camera at the origin looking down -z
// with a 60-degree view: about a third fall outside the frustum.
struct Level
{
    Scene* scene = nullptr;
    // Owned by the level and deleted in its destructor. Each renderer adds three entries: the
    // renderer, its transform and its game object.
    std::vector<Object*> objects;
    // World boxes copied out of the scene nodes, one per renderer in creation order, for the
    // packed loop in PackedBoxesInsidePlanes.
    std::vector<AABB> boxes;
    Plane planes[kFrustumPlaneCount];
    float layerFar[Scene::kLayerCount];

    Level(int count, bool withPVS)
    {
        SetUpEngineOnce();
        scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
        // Nothing below hands a renderer to the scene directly; the scene is in its slot before
        // the first game object is activated.
        GetGameManagerTable().managers[kSceneSlot] = scene;
        // Finds the smallest square grid that holds count: 10,000 gives a side of 100, and 100,000
        // gives 317, whose last row is only partly filled.
        int side = 1;
        while (side * side < count)
            ++side;
        std::vector<PPtr<Renderer>> pvsObjects;
        for (int i = 0; i < count; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
            Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
            transform->ResetToDefaults();
            gameObject->AddComponentInternal(transform);
            // The column sets x and the row sets z. With a side of 100, i = 250 is column 50 of
            // row 2, so x = (0.5 - 0.5) * 240 = 0 and z = -1 - 0.02 * 199 = -4.98. The row relies
            // on i / side being an integer division.
            const float x = (float(i % side) / side - 0.5f) * 240.0f;
            const float z = -1.0f - float(i / side) / side * 199.0f;
            transform->SetPosition(Vector3f(x, 0.0f, z));
            BoxRenderer* renderer = static_cast<BoxRenderer*>(CreateObjectOfClass(BoxRenderer::kClassID));
            gameObject->AddComponentInternal(renderer);
            gameObject->Activate();
            objects.insert(objects.end(), {renderer, transform, gameObject});
            pvsObjects.push_back(PPtr<Renderer>(renderer));
        }
        // Flushed before the loop below copies worldAABB, so that the packed boxes and the scene
        // work from the same bounds.
        ProcessPendingRendererUpdates();
        for (Object* object : objects)
        {
            // The list mixes three classes. The cast gives null for transforms and game objects,
            // which leaves one box per renderer.
            if (BoxRenderer* renderer = dynamic_cast<BoxRenderer*>(object))
                boxes.push_back(renderer->GetSceneNode().worldAABB);
        }
        if (withPVS)
        {
            // Cells in a row along x; each sees the objects whose index shares its parity band.
            cameratest::PVSDescription pvs;
            pvs.ResizeMatrix(count, kCells);
            // Columns form bands of 64, and a cell sees every other band. Column 100 is in band 1,
            // so row 0 doesn't see it (1 + 0 is odd) but row 3 does (1 + 3 is even).
            for (int row = 0; row < kCells; ++row)
                for (int column = 0; column < count; ++column)
                    pvs.SetVisible(column, row, ((column / 64) + row) % 2 == 0);
            for (int cell = 0; cell < kCells; ++cell)
                pvs.cellRow.push_back(cell);
            for (int object = 0; object < count; ++object)
            {
                // Columns and renderer indices are both the identity, so object i of the set is
                // pvsObjects[i]. Reordering that array would attach visibility to the wrong
                // renderers.
                pvs.objectColumn.push_back(object);
                pvs.objectRenderer.push_back(object);
            }
            // The bounds have to contain the camera, which SceneCull places at the origin.
            pvs.boundsMin = Vector3f(-1000, -1000, -1000);
            pvs.boundsMax = Vector3f(1000, 1000, 1000);
            pvs.cellTree = {cameratest::KDLeaf(0)};
            const std::vector<uint8_t> stream = cameratest::EncodePVS(pvs);
            scene->SetPVSData(stream.data(), stream.size());
            scene->GetPVSObjectsArray() = pvsObjects;
            // Comes last, once both the stream and the object array are in place.
            scene->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        }
        Matrix4x4f worldToClip;
        // The camera sits at the origin looking down -z, so its view matrix is the identity and
        // the projection alone maps world to clip space.
        worldToClip.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        ExtractProjectionPlanes(worldToClip, planes);
        // Every layer gets the far plane's own distance, so no layer is cut off nearer than the
        // frustum.
        for (float& distance : layerFar)
            distance = planes[kFrustumPlaneFar].m_Distance;
    }

    ~Level()
    {
        // Reverse order deletes each game object first, then its transform, then its renderer. The
        // scene goes after all of them.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        DeleteObject(scene);
    }
};

// Callback for Scene::Cull. The userData pointer must be the address of a std::vector<SceneNode*>,
// as the cast is unchecked.
void AppendNode(void* userData, SceneNode& node, const Plane*, int, bool)
{
    static_cast<std::vector<SceneNode*>*>(userData)->push_back(&node);
}

void SceneCull(benchmark::State& state, bool withPVS)
{
    const int count = Scaled(state.range(0));
    Level level(count, withPVS);
    std::vector<SceneNode*> visible;
    // Room for every renderer up front, and clear() keeps the capacity, so AppendNode never
    // allocates inside the measured span and the count is the cull's alone.
    visible.reserve(count);
    long allocations = 0;
    for (auto _ : state)
    {
        visible.clear();
        const long before = s_Allocations.load();
        level.scene->Cull(Vector3f(), &AppendNode, &visible, level.planes, 0xFFFFFFFFu, level.layerFar, nullptr,
                          true, 1);
        allocations += s_Allocations.load() - before;
        benchmark::DoNotOptimize(visible.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Holds the result of the last iteration, since the list is cleared at the start of each.
    state.counters["visible"] = double(visible.size());
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

void SceneCullWithoutPVS(benchmark::State& state)
{
    SceneCull(state, false);
}

void SceneCullWithPVS(benchmark::State& state)
{
    SceneCull(state, true);
}

void PackedBoxesInsidePlanes(benchmark::State& state)
{
    const int count = Scaled(state.range(0));
    Level level(count, false);
    for (auto _ : state)
    {
        // Summing the results and passing the sum to DoNotOptimize keeps the compiler from
        // dropping the tests.
        int inside = 0;
        for (const AABB& box : level.boxes)
            inside += IsAABBInsidePlanes(box, level.planes) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Blocks of visibility, as real levels have: whole rooms see whole rooms.
std::vector<uint8_t> MakeDecodeStream(int cells, int objects)
{
    cameratest::PVSDescription pvs;
    pvs.ResizeMatrix(objects, cells);
    // Blocks of 16 rows by 128 columns, two in three fully visible; the second test scatters
    // single bits through the rest. Row 20, column 1 is visible (1 + 0 = 1), row 0, column 1 is
    // hidden, and row 0, column 29 is visible because 29 % 29 is 0.
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < objects; ++column)
            pvs.SetVisible(column, row, (row / 16 + column / 128) % 3 != 0 || (row * 7 + column) % 29 == 0);
    for (int cell = 0; cell < cells; ++cell)
        pvs.cellRow.push_back(cell);
    for (int object = 0; object < objects; ++object)
    {
        pvs.objectColumn.push_back(object);
        pvs.objectRenderer.push_back(object);
    }
    pvs.boundsMax = Vector3f(1, 1, 1);
    pvs.cellTree = {cameratest::KDLeaf(0)};
    return cameratest::EncodePVS(pvs);
}

void DecodePVS(benchmark::State& state)
{
    const int cells = IsSmoke() ? 100 : 1000;
    const int objects = IsSmoke() ? 1000 : 10000;
    const std::vector<uint8_t> stream = MakeDecodeStream(cells, objects);
    PotentiallyVisibleSet pvs;
    for (auto _ : state)
    {
        const PotentiallyVisibleSet::DecodeResult result = pvs.Decode(stream.data(), stream.size(), objects);
        benchmark::DoNotOptimize(result);
    }
    // Counts decoded bytes, not stream bytes, so the rate compares directly with
    // MemcpyDecodedMatrix. The size is read after the loop because the matrix exists only once
    // Decode has run.
    state.SetBytesProcessed(state.iterations() * int64_t(pvs.GetMatrixBytes().size()));
    state.counters["stream bytes"] = double(stream.size());
    state.counters["matrix bytes"] = double(pvs.GetMatrixBytes().size());
}

void MemcpyDecodedMatrix(benchmark::State& state)
{
    // These sizes must match DecodePVS, or the two benchmarks would handle different matrices.
    const int cells = IsSmoke() ? 100 : 1000;
    const int objects = IsSmoke() ? 1000 : 10000;
    const std::vector<uint8_t> stream = MakeDecodeStream(cells, objects);
    PotentiallyVisibleSet pvs;
    pvs.Decode(stream.data(), stream.size(), objects);
    // A reference into pvs, so pvs must stay alive and must not be decoded again while the loop
    // runs.
    const std::vector<uint8_t>& matrix = pvs.GetMatrixBytes();
    std::vector<uint8_t> copy(matrix.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), matrix.data(), matrix.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read; without it, the repeated identical
        // copies could be removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(matrix.size()));
}
} // namespace

BENCHMARK(SceneCullWithoutPVS)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SceneCullWithPVS)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PackedBoxesInsidePlanes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodePVS)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyDecodedMatrix)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
