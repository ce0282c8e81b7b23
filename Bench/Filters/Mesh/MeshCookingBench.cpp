// Cooking a mesh's collision data: a rolling 100 × 50 grid of quads, 10,000 triangles. The mesh's
// cooking (collision checks, our stream format, the hull or the tree serialised into it) against
// Bullet building the same hull and the same bounding-volume tree directly from the arrays.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times four builds of collision data from one procedural height grid, in two pairs: tree against
// tree, then hull against hull. Grid fills the point and index arrays, MakeGridMesh hands them to
// a mesh object for the two cooking runs, and the Bullet runs read the arrays in place. Making the
// input stays outside the timed loops, and all four runs count the grid's triangles as items, so
// their rates compare directly.
const int kColumns = 100;
const int kRows = 50;

struct Grid
{
    std::vector<Vector3f> points;
    std::vector<int32_t> triangles;

    Grid()
    {
        // The loops include the last row and column, since 100 quads in a line need 101 points:
        // 101 × 51 = 5,151 in all. Points go in row by row, so a point's index is row × 101 +
        // column, which the triangle loop relies on.
        for (int row = 0; row <= kRows; ++row)
        {
            for (int column = 0; column <= kColumns; ++column)
                points.push_back(Vector3f(static_cast<float>(column), std::sin(column * 0.3f) * std::cos(row * 0.2f) * 4.0f,
                                          static_cast<float>(row)));
        }
        for (int row = 0; row < kRows; ++row)
        {
            for (int column = 0; column < kColumns; ++column)
            {
                // Row 1, column 2 gives a = 103, b = 104, c = 204, d = 205. The triangles (103,
                // 204, 104) and (104, 204, 205) share the edge b-c and wind the same way, so the
                // whole surface faces one side.
                const int32_t a = row * (kColumns + 1) + column;
                const int32_t b = a + 1, c = a + kColumns + 1, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        }
    }
};

// The registry has to hold the mesh class before CreateObjectOfClass can make one. The caller owns
// the result and ends with DeleteObject.
Mesh* MakeGridMesh(const Grid& grid)
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->SetVertices(grid.points.data(), static_cast<int>(grid.points.size()));
    mesh->SetTriangles(grid.triangles.data(), static_cast<unsigned>(grid.triangles.size()), 0, false);
    return mesh;
}

void BM_MeshCookTriangleMesh(benchmark::State& state)
{
    const Grid grid;
    Mesh* mesh = MakeGridMesh(grid);
    const Matrix4x4f identity = Matrix4x4f().SetIdentity();
    for (auto _ : state)
    {
        // A new stream for each pass, so no cook appends to the output of the one before.
        CookingMemoryStream stream(nullptr, 0);
        benchmark::DoNotOptimize(mesh->CookPhysicsMesh(false, identity, 1, stream));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.triangles.size() / 3));
    DeleteObject(mesh);
}
BENCHMARK(BM_MeshCookTriangleMesh)->Unit(benchmark::kMillisecond);

void BM_BulletBuildTriangleTree(benchmark::State& state)
{
    const Grid grid;
    for (auto _ : state)
    {
        // Bullet keeps these pointers and copies nothing, so the grid must outlive the array. The
        // casts only drop const.
        btTriangleIndexVertexArray arrays(static_cast<int>(grid.triangles.size() / 3),
                                          const_cast<int*>(grid.triangles.data()), 3 * sizeof(int32_t),
                                          static_cast<int>(grid.points.size()),
                                          const_cast<btScalar*>(&grid.points[0].x), sizeof(Vector3f));
        // The flags ask for quantised boxes and for the tree to be built at once, so the
        // constructor is the work being timed.
        btBvhTriangleMeshShape shape(&arrays, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.triangles.size() / 3));
}
BENCHMARK(BM_BulletBuildTriangleTree)->Unit(benchmark::kMillisecond);

void BM_MeshCookConvexMesh(benchmark::State& state)
{
    const Grid grid;
    Mesh* mesh = MakeGridMesh(grid);
    const Matrix4x4f identity = Matrix4x4f().SetIdentity();
    for (auto _ : state)
    {
        CookingMemoryStream stream(nullptr, 0);
        benchmark::DoNotOptimize(mesh->CookPhysicsMesh(true, identity, 1, stream));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.triangles.size() / 3));
    DeleteObject(mesh);
}
BENCHMARK(BM_MeshCookConvexMesh)->Unit(benchmark::kMillisecond);

void BM_BulletComputeHull(benchmark::State& state)
{
    const Grid grid;
    for (auto _ : state)
    {
        btConvexHullComputer hull;
        // The two zeros leave the hull unshrunk. Only the points are read here, not the triangles.
        hull.compute(&grid.points[0].x, sizeof(Vector3f), static_cast<int>(grid.points.size()), 0.0f, 0.0f);
        benchmark::DoNotOptimize(hull.vertices.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.triangles.size() / 3));
}
BENCHMARK(BM_BulletComputeHull)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
