// The cloth solver's cost.
// - A 32 × 32 sheet hanging from two corners: particle iterations per second (particles × solver
//   iterations × sub-steps), against a plain loop of the same distance projections over the same
//   edges, the floor any position-based solver of this mesh pays.
// - The cloth pass of 8 skinned cloths, one per cloth scene and one job per scene as the frame
//   runs them, milliseconds per frame with one worker against all of the machine's workers.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const uint32_t kSide = 32; // particles along a side
const float kFrame = 1.0f / 60.0f; // one sub-step a frame
const uint32_t kIterations = 5;

void ClothSheet(benchmark::State& state)
{
    PhysicsClothSolver solver(nullptr);
    // The first argument counts cells, so 31 of them give the 32 particles a side.
    const ClothSheetGeometry sheet = MakeClothSheet(kSide - 1, 2.0f, Vector3f());
    std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(sheet);
    PhysicsClothDesc desc;
    desc.clothMesh = mesh.get();
    desc.solverIterations = kIterations;
    desc.externalAcceleration = Vector3f(0.0f, -9.81f, 0.0f);
    desc.flags = 0;
    ClothReceiveBuffers buffers;
    // The buffers go into desc, so this has to come before CreateCloth reads it.
    buffers.Bind(desc, mesh->GetParticleCount(), uint32_t(sheet.triangles.size()));
    PhysicsCloth* cloth = solver.CreateCloth(desc);
    // Particles 0 and 31 are the two ends of the sheet's first row, held where they start.
    cloth->AttachVertexToGlobalPosition(0, sheet.points[0]);
    cloth->AttachVertexToGlobalPosition(kSide - 1, sheet.points[kSide - 1]);
    // Nothing is reset between iterations: each one carries the same swing on by a sixtieth of a
    // second.
    for (auto _ : state)
        solver.Simulate(kFrame);
    // With 1024 particles this is 5120 items per iteration; at one sub-step a frame, sub-steps add
    // no factor.
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh->GetParticleCount() * kIterations);
}
BENCHMARK(ClothSheet)->Unit(benchmark::kMicrosecond);

// The same edges relaxed the same number of times, in the simplest loop there is.
void PlainDistanceProjections(benchmark::State& state)
{
    const ClothSheetGeometry sheet = MakeClothSheet(kSide - 1, 2.0f, Vector3f());
    std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(sheet);
    // The mesh is cooked only for its edges, whose a and b index straight into the positions
    // below.
    const std::vector<PhysicsClothEdge>& edges = mesh->GetStretchEdges();
    // Equal arrays mean that the sheet starts at rest.
    std::vector<Vector3f> positions = sheet.points, previous = sheet.points;
    std::vector<float> weight(positions.size(), 1.0f);
    // Weights act as inverse masses: zero pins the two corners, so neither gravity nor a
    // correction moves them.
    weight[0] = weight[kSide - 1] = 0.0f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < positions.size(); ++i)
        {
            // Velocity here is the last frame's displacement, not a rate, so the corrections made
            // by the projections below carry into the next frame. Gravity is scaled by the frame
            // time squared to match, about -0.0027 per frame.
            const Vector3f velocity = positions[i] - previous[i];
            previous[i] = positions[i];
            if (weight[i] > 0.0f)
                positions[i] += velocity + Vector3f(0.0f, -9.81f * kFrame * kFrame, 0.0f);
        }
        for (uint32_t it = 0; it < kIterations; ++it)
            for (const PhysicsClothEdge& e : edges)
            {
                const float w = weight[e.a] + weight[e.b];
                const Vector3f d = positions[e.b] - positions[e.a];
                const float length = Magnitude(d);
                // Skips an edge pinned at both ends or of almost no length, as either would make
                // the division below blow up.
                if (w <= 0.0f || length <= 1e-9f)
                    continue;
                // The error is shared by weight. At rest length 1 and length 1.2 with two free
                // ends, w is 2 and each end moves 0.1; with one end pinned, w is 1 and the free
                // end moves the whole 0.2.
                const Vector3f correction = d * ((length - e.restLength) / (length * w));
                positions[e.a] += correction * weight[e.a];
                positions[e.b] -= correction * weight[e.b];
            }
        // Keeps the compiler from dropping the loop's work as unused.
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * positions.size() * kIterations);
}
BENCHMARK(PlainDistanceProjections)->Unit(benchmark::kMicrosecond);

// Eight skinned cloths of 24 × 24 particles, each in its own cloth scene, their constraint
// positions swaying each frame.
struct SkinnedClothScenes
{
    // Declared before the solvers, so it is destroyed after them and outlasts the scenes they were
    // given.
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    std::vector<std::unique_ptr<PhysicsClothSolver>> solvers;
    std::vector<std::unique_ptr<PhysicsClothMesh>> meshes;
    std::vector<ClothReceiveBuffers> buffers;
    std::vector<std::vector<Vector3f>> skinned, normals;
    std::vector<PhysicsClothConstrainCoefficients> coefficients;
    ClothSheetGeometry sheet = MakeClothSheet(kSmoke ? 4 : 23, 1.0f, Vector3f());

    // The outer vectors get their full size here, so the addresses handed out in the loop don't
    // move as later cloths are added.
    explicit SkinnedClothScenes(int count) : buffers(count), skinned(count), normals(count)
    {
        // One coefficient array, filled before the loop, serves all the cloths.
        coefficients.assign(sheet.points.size(), PhysicsClothConstrainCoefficients{0.05f, 0.0f, 0.5f, 0.0f});
        for (int i = 0; i < count; ++i)
        {
            PhysicsSceneDesc sceneDesc;
            sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
            solvers.emplace_back(new PhysicsClothSolver(sdk->CreateScene(sceneDesc)));
            meshes.push_back(CookClothGeometry(sheet));
            PhysicsClothDesc desc;
            desc.clothMesh = meshes.back().get();
            desc.flags |= kPhysicsClothDisableCollision | kPhysicsClothBending;
            buffers[i].Bind(desc, uint32_t(sheet.points.size()), uint32_t(sheet.triangles.size()));
            PhysicsCloth* cloth = solvers.back()->CreateCloth(desc);
            skinned[i] = sheet.points;
            normals[i].assign(sheet.points.size(), Vector3f(0.0f, 1.0f, 0.0f));
            // The address is passed once; Sway then overwrites the elements in place and never
            // resizes the vector.
            cloth->SetConstrainPositions(skinned[i].data(), sizeof(Vector3f));
            cloth->SetConstrainNormals(normals[i].data(), sizeof(Vector3f));
            cloth->SetConstrainCoefficients(coefficients.data(), sizeof(PhysicsClothConstrainCoefficients));
        }
    }

    void Sway(float time)
    {
        // Offsets are taken from the flat sheet, not from the last frame, so they don't build up:
        // each cloth stays within 0.2 of its start along x, one radian out of phase with its
        // neighbour.
        for (size_t c = 0; c < skinned.size(); ++c)
            for (size_t i = 0; i < skinned[c].size(); ++i)
                skinned[c][i] = sheet.points[i] + Vector3f(0.2f * std::sin(time + float(c)), 0.0f, 0.0f);
    }

    static int32_t Job(void* solver)
    {
        // The argument must be a PhysicsClothSolver pointer, as the cast can't check it. Each job
        // gets a different solver.
        static_cast<PhysicsClothSolver*>(solver)->Simulate(kFrame);
        return 0;
    }
};

void SkinnedClothPass(benchmark::State& state)
{
    const int workers = state.range(0);
    JobScheduler scheduler(workers, 4);
    SkinnedClothScenes scenes(8);
    float time = 0.0f;
    for (auto _ : state)
    {
        // Sway runs on this thread before any job is queued, and the wait below ends the frame, so
        // positions are not rewritten while a solver is simulating. Its cost is part of the
        // timing.
        scenes.Sway(time += kFrame);
        const int group = scheduler.CreateJobGroup();
        for (auto& solver : scenes.solvers)
            scheduler.AddJobToGroup(group, &SkinnedClothScenes::Job, solver.get(), nullptr);
        scheduler.WaitForJobGroup(group);
    }
}
// hardware_concurrency may return 0 when the count is unknown; the cast to int makes that -1 and
// max lifts it to 1. With 16 hardware threads this gives 15 workers.
const int kAllWorkers = std::max(1, int(std::thread::hardware_concurrency()) - 1);
// Real time is what counts here, since the simulation runs on workers whose CPU time the main
// thread's clock would miss.
BENCHMARK(SkinnedClothPass)->Arg(1)->Arg(kAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
