// World matrices of a 10,000-transform hierarchy after its root moved: moving the root
// invalidates every cached matrix below it (the notification walk), and each transform's matrix
// is then asked for once, parents before children as a renderer walking the scene would.
//
// The argument is the number of children per transform: 1 is a single chain 10,000 deep,
// 10 a bushy tree 4 levels deep, 10000 a root with every other transform as its child. For comparison, the same matrices computed by multiplying every
// transform's whole ancestor chain from scratch.
//
// Then the world position of the leaf of a chain 10 deep, against TransformPoint of the origin
// (the same answer, from the same world matrix): with the chain's matrices cached (argument 1),
// and uncached (0), each read after the root moved, which invalidates the chain: the world matrix
// read the same way carries the same move, so the uncached figures compare among themselves.
//
// Last, 10,000 children of one parent each moved by its world position, as a script does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The smoke run under the sanitizers only checks that each benchmark works.
size_t NodeCount()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 1000 : 10000;
}

void EnsureRegistry()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    SetCurrentThreadAsMainThread();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    RegisterEngineClasses();
    Object::BuildClassRegistry();
}

// Transform i hangs under transform (i - 1) / branching: breadth-first, parents before children.
class Hierarchy
{
public:
    Hierarchy(size_t count, int branching)
    {
        EnsureRegistry();
        for (size_t i = 0; i < count; ++i)
        {
            Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
            transform->ResetToDefaults();
            const float f = static_cast<float>(i % 17);
            transform->SetLocalTRS(Vector3f(f * 0.1f, 1.0f, -f * 0.05f),
                                   AxisAngleToQuaternion(NormalizeVector3(Vector3f(1.0f, f, 2.0f)), f * 0.1f),
                                   i % 5 == 0 ? Vector3f(1.0f, 1.0f, 1.0f) : Vector3f(1.0f, 1.01f, 0.99f));
            if (i > 0)
                transform->SetParent(nodes[(i - 1) / static_cast<size_t>(branching)], false);
            nodes.push_back(transform);
        }
    }
    ~Hierarchy()
    {
        for (Transform* transform : nodes)
            DeleteObject(transform);
    }

    std::vector<Transform*> nodes;
};

void MoveRootThenWorldMatrices(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount(), static_cast<int>(state.range(0)));
    Transform* root = hierarchy.nodes.front();
    float x = 0.0f;
    Matrix4x4f matrix;
    for (auto _ : state)
    {
        x += 1.0f;
        root->SetPosition(Vector3f(x, 0.0f, 0.0f));
        for (Transform* transform : hierarchy.nodes)
        {
            transform->GetLocalToWorldMatrixAndType(matrix);
            benchmark::DoNotOptimize(matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size()));
}
BENCHMARK(MoveRootThenWorldMatrices)
    ->Arg(1)
    ->Arg(2)
    ->Arg(10)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// The same, children asked before their parents: in the chain (argument 1) the first query, the
// deepest transform's, computes and caches every matrix above it in one pass up and down the
// chain; in the flat hierarchy (10000: every transform a child of the root) each query computes
// its own after the root's.
void MoveRootThenWorldMatricesDeepestFirst(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount(), static_cast<int>(state.range(0)));
    Transform* root = hierarchy.nodes.front();
    float x = 0.0f;
    Matrix4x4f matrix;
    for (auto _ : state)
    {
        x += 1.0f;
        root->SetPosition(Vector3f(x, 0.0f, 0.0f));
        for (auto transform = hierarchy.nodes.rbegin(); transform != hierarchy.nodes.rend(); ++transform)
        {
            (*transform)->GetLocalToWorldMatrixAndType(matrix);
            benchmark::DoNotOptimize(matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size()));
}
BENCHMARK(MoveRootThenWorldMatricesDeepestFirst)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The notification walk alone: every cache below the root invalidated. The root's own matrix is
// asked for between moves; otherwise a move would find the whole subtree still invalid and
// without listeners from the move before, and pass over it.
void MoveRootOnly(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount(), static_cast<int>(state.range(0)));
    Transform* root = hierarchy.nodes.front();
    float x = 0.0f;
    Matrix4x4f matrix;
    for (auto _ : state)
    {
        x += 1.0f;
        root->SetPosition(Vector3f(x, 0.0f, 0.0f));
        root->GetLocalToWorldMatrixAndType(matrix);
        benchmark::DoNotOptimize(matrix);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size()));
}
BENCHMARK(MoveRootOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Reading matrices that are all cached: the copy out of the cache.
void CachedWorldMatrices(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount(), static_cast<int>(state.range(0)));
    Matrix4x4f matrix;
    for (auto _ : state)
    {
        for (Transform* transform : hierarchy.nodes)
        {
            transform->GetLocalToWorldMatrixAndType(matrix);
            benchmark::DoNotOptimize(matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size()));
}
BENCHMARK(CachedWorldMatrices)->Arg(10)->Unit(benchmark::kMicrosecond);

// The baseline: each transform's matrix as the product of its whole ancestor chain, no reuse.
void WorldMatricesByWalkingEveryChain(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount(), static_cast<int>(state.range(0)));
    Matrix4x4f matrix;
    Matrix4x4f local;
    for (auto _ : state)
    {
        for (Transform* transform : hierarchy.nodes)
        {
            matrix.SetTRS(transform->GetLocalPosition(), transform->GetLocalRotation(), transform->GetLocalScale());
            for (Transform* ancestor = transform->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
            {
                local.SetTRS(ancestor->GetLocalPosition(), ancestor->GetLocalRotation(), ancestor->GetLocalScale());
                MatrixProduct4x4(local, matrix, matrix);
            }
            benchmark::DoNotOptimize(matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size()));
}
BENCHMARK(WorldMatricesByWalkingEveryChain)->Arg(2)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
const size_t kShortChainDepth = 10;

// The root moves between two places: every matrix below it is invalid again, and the pose read
// after it is a fresh computation of the whole chain.
void MoveShortChainRoot(Transform& root, int64_t step)
{
    root.SetLocalPosition(Vector3f((step & 1) != 0 ? 0.5f : 0.25f, 1.0f, 0.0f));
}

template <typename Read>
void ReadShortChainLeaf(benchmark::State& state, Read read)
{
    Hierarchy hierarchy(kShortChainDepth, 1);
    Transform& root = *hierarchy.nodes.front();
    const Transform& leaf = *hierarchy.nodes.back();
    const bool cached = state.range(0) != 0;
    int64_t step = 0;
    for (auto _ : state)
    {
        if (!cached)
            MoveShortChainRoot(root, ++step);
        benchmark::DoNotOptimize(read(leaf));
    }
    state.SetItemsProcessed(state.iterations());
}

void PositionOfATenDeepLeaf(benchmark::State& state)
{
    ReadShortChainLeaf(state, [](const Transform& leaf) { return leaf.GetPosition(); });
}
BENCHMARK(PositionOfATenDeepLeaf)->ArgName("cached")->Arg(0)->Arg(1);

void TransformPointOfATenDeepLeaf(benchmark::State& state)
{
    ReadShortChainLeaf(state, [](const Transform& leaf) { return leaf.TransformPoint(Vector3f(0.0f, 0.0f, 0.0f)); });
}
BENCHMARK(TransformPointOfATenDeepLeaf)->ArgName("cached")->Arg(0)->Arg(1);

// The world matrix itself, which both answers above are read from: the same move is in each
// uncached figure, so the differences are the reads' own.
void WorldMatrixOfATenDeepLeaf(benchmark::State& state)
{
    ReadShortChainLeaf(state, [](const Transform& leaf) { return leaf.GetLocalToWorldMatrix(); });
}
BENCHMARK(WorldMatrixOfATenDeepLeaf)->ArgName("cached")->Arg(0)->Arg(1);

// What a script moving an object in world space does every frame (transform.position +=) for
// 10,000 children of one unmoving parent: the world position read, the new one written back.
void MoveChildrenByWorldPosition(benchmark::State& state)
{
    Hierarchy hierarchy(NodeCount() + 1, static_cast<int>(NodeCount()));
    const Vector3f step(0.001f, 0.0f, 0.0005f);
    for (auto _ : state)
    {
        for (size_t i = 1; i < hierarchy.nodes.size(); ++i)
        {
            Transform& child = *hierarchy.nodes[i];
            child.SetPosition(child.GetPosition() + step);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.nodes.size() - 1));
}
BENCHMARK(MoveChildrenByWorldPosition)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
