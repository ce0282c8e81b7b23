// A full particle system of 16,250 particles, per frame:
// - emission, the animator and the quads of one emitter (a continuous ellipsoid emitter kept at
//   the cap, its particles aged, pushed, coloured and turned into view-space quads) against a
//   plain loop over an array of the same records doing the same per-particle arithmetic;
// - the world collider over the particles above a 1,000-box Bullet scene against the same
//   raycasts through the physics manager alone;
// - the sorted mode's back-to-front sort of a fully reversed array against std::sort of the keys;
// - the sorted mode's whole draw on the batch-mode device, the camera turning half a turn every
//   frame (every frame a full reversal) or holding still, with "allocs/frame" the heap allocations
//   of a draw.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Dynamics/PhysicsBenchEngine.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/ParticleQuads.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
std::atomic<long> s_Allocations{0};
} // namespace

void* operator new(size_t size)
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kParticles = kSmoke ? 500 : kMaxParticleCount;
const int kBoxSide = kSmoke ? 3 : 10;
const float kDt = 0.02f;

void ProvideParticleBenchClasses()
{
    ProvideMeshClasses();
    ProvideCameraClasses();
    ProvideParticleClasses();
}

void StartParticleBenchEngineOnce()
{
    PhysicsBenchExtras extras;
    extras.provideClasses = &ProvideParticleBenchClasses;
    StartPhysicsBenchEngineOnce(extras);
}

GameObject* MakeBenchObject(const Vector3f& position)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    AddComponent<Transform>(*gameObject)->SetPosition(position);
    return gameObject;
}

ParticleQuadSettings BenchQuadSettings()
{
    ParticleQuadSettings settings;
    settings.toView.SetTRInverse(Vector3f(0.0f, 5.0f, 30.0f), Quaternionf::identity());
    ParticleSizeLimitConstants(false, 60.0f, 100.0f, 0.25f, settings.sizeLimitBase, settings.sizeLimitSlope);
    return settings;
}

// A continuous system that holds the cap: 16,250 particles living 10 s, 1,625 born a second (the
// cap: the reserve is rate × life).
void BM_EmitAnimateAndQuadsThroughTheComponents(benchmark::State& state)
{
    StartParticleBenchEngineOnce();
    GameObject* system = MakeBenchObject(Vector3f(0, 0, 0));
    EllipsoidParticleEmitter* emitter = AddComponent<EllipsoidParticleEmitter>(*system);
    emitter->minEnergy = emitter->maxEnergy = 10.0f;
    emitter->minEmission = emitter->maxEmission = kParticles / 10.0f;
    emitter->rndVelocity = Vector3f(1, 1, 1);
    ParticleAnimator* animator = AddComponent<ParticleAnimator>(*system);
    animator->force = Vector3f(0, -1, 0);
    animator->rndForce = Vector3f(0.5f, 0.5f, 0.5f);
    animator->damping = 0.9f;
    system->Activate();
    emitter->AddParticles(static_cast<unsigned>(kParticles), 1.0f / kDt);
    // Ages spread evenly over the life: as many die each frame as are born, so the population
    // stays at the cap however many iterations run.
    ParticleArray& population = emitter->GetParticles();
    for (size_t i = 0; i < population.size(); ++i)
        population[i].energy = 10.0f * float(i + 1) / float(population.size());
    ParticleQuadSettings settings = BenchQuadSettings();
    std::vector<ParticleQuadVertex> quads(static_cast<size_t>(kMaxParticleCount) * 4);
    for (auto _ : state)
    {
        emitter->UpdateEmitter(kDt);
        GenerateParticleQuads(settings, emitter->GetParticles(), quads.data());
        benchmark::DoNotOptimize(quads.data());
    }
    state.counters["particles"] = emitter->GetParticleCount();
    DestroyObjectImmediate(system);
}

// The same per-particle work written as one plain loop: age, colour blend, damping, forces,
// move, grow, spin, bounds, then the billboard's four corners.
void BM_PlainLoopOfTheSameArithmetic(benchmark::State& state)
{
    std::vector<Particle> particles(static_cast<size_t>(kParticles));
    for (size_t i = 0; i < particles.size(); ++i)
    {
        Particle& p = particles[i];
        p.position = Vector3f(float(i % 100) * 0.1f, float(i / 100) * 0.1f, 0.0f);
        p.velocity = Vector3f(0.1f, 0.2f, 0.3f);
        p.size = 0.1f;
        p.rotation = 0.0f;
        p.angularVelocity = 0.0f;
        p.energy = p.startEnergy = 1e9f;
        p.color = ColorRGBA32(255, 255, 255, 255);
    }
    std::vector<ParticleQuadVertex> quads(particles.size() * 4);
    ParticleQuadSettings settings = BenchQuadSettings();
    const Matrix4x4f& m = settings.toView;
    const float keep = std::pow(0.9f, kDt);
    uint32_t random = 1;
    for (auto _ : state)
    {
        MinMaxBounds bounds;
        for (Particle& p : particles)
        {
            p.energy -= kDt;
            int w = static_cast<int>(std::fmod(p.energy * 4.0f / p.startEnergy, 1.0f) * 255.0f);
            p.color.a = static_cast<uint8_t>(p.color.a + ((255 - p.color.a) * w >> 8));
            random = random * 1664525u + 1013904223u;
            float jitter = float(random & 0xFFFF) / 65535.0f - 0.5f;
            p.velocity = p.velocity * keep + Vector3f(jitter * 0.01f, -kDt, jitter * 0.01f);
            p.position += p.velocity * kDt;
            bounds.Encapsulate(p.position);
            p.rotation += p.angularVelocity * kDt;
        }
        ParticleQuadVertex* out = quads.data();
        for (const Particle& p : particles)
        {
            Vector3f v = m.MultiplyPoint3(p.position);
            float h = 0.5f * std::min(p.size, settings.sizeLimitBase + settings.sizeLimitSlope * v.z);
            const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
            for (const auto& c : corners)
            {
                out->position = Vector3f(v.x + c[0], v.y + c[1], v.z);
                out->normal = Vector3f(0, 0, 1);
                out->color = p.color;
                out->u = c[0] > 0 ? 1.0f : 0.0f;
                out->v = c[1] > 0 ? 1.0f : 0.0f;
                ++out;
            }
        }
        benchmark::DoNotOptimize(quads.data());
        benchmark::DoNotOptimize(bounds);
    }
}

// A 10 × 10 × 10 grid of unit boxes; particles fall through the layer above it, each moving a
// little every frame so every one casts its ray.
struct BoxScene
{
    std::vector<GameObject*> boxes;
    BoxScene()
    {
        for (int i = 0; i < kBoxSide * kBoxSide * kBoxSide; ++i)
        {
            GameObject* box = MakeBenchObject(Vector3f((i % kBoxSide) * 1.5f, (i / (kBoxSide * kBoxSide)) * 1.5f,
                                                       ((i / kBoxSide) % kBoxSide) * 1.5f));
            AddComponent<BoxCollider>(*box);
            box->Activate();
            boxes.push_back(box);
        }
    }
    ~BoxScene()
    {
        for (GameObject* box : boxes)
            DestroyObjectImmediate(box);
    }
};

ParticleArray FallingParticles()
{
    ParticleArray particles(static_cast<size_t>(kParticles));
    const float extent = kBoxSide * 1.5f;
    for (size_t i = 0; i < particles.size(); ++i)
    {
        Particle& p = particles[i];
        p.position = Vector3f(std::fmod(float(i) * 0.37f, extent), extent + 0.2f, std::fmod(float(i) * 0.61f, extent));
        p.velocity = Vector3f(0.0f, -0.5f, 0.0f);
        p.size = 0.1f;
        p.energy = p.startEnergy = 1e9f;
    }
    return particles;
}

void BM_WorldColliderOverTheParticles(benchmark::State& state)
{
    StartParticleBenchEngineOnce();
    BoxScene scene;
    GameObject* system = MakeBenchObject(Vector3f(0, 0, 0));
    WorldParticleCollider* collider = AddComponent<WorldParticleCollider>(*system);
    system->Activate();
    const ParticleArray start = FallingParticles();
    ParticleArray particles = start;
    ParticleInfo info;
    for (auto _ : state)
    {
        state.PauseTiming();
        particles = start;
        state.ResumeTiming();
        collider->CollideParticles(particles, info, kDt, nullptr);
    }
    DestroyObjectImmediate(system);
}

void BM_TheSameRaycastsAlone(benchmark::State& state)
{
    StartParticleBenchEngineOnce();
    BoxScene scene;
    const ParticleArray particles = FallingParticles();
    PhysicsManager* manager = GetPhysicsManager();
    for (auto _ : state)
    {
        int hits = 0;
        for (const Particle& p : particles)
        {
            Vector3f step = p.velocity * kDt;
            float length = Magnitude(step);
            RaycastHit hit;
            hits += manager->Raycast(Ray(p.position - step, step / length), length + 0.5f * p.size, hit, -1) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

ParticleArray ReversedParticles()
{
    ParticleArray particles(static_cast<size_t>(kParticles));
    for (size_t i = 0; i < particles.size(); ++i)
        particles[i].position = Vector3f(0.0f, 0.0f, -float(i));
    return particles;
}

void BM_SortedModeOnReversedOrder(benchmark::State& state)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    const ParticleArray start = ReversedParticles();
    std::vector<uint64_t> scratch;
    for (auto _ : state)
    {
        state.PauseTiming();
        ParticleArray particles = start;
        state.ResumeTiming();
        SortParticlesByDepth(particles, identity, scratch);
        benchmark::DoNotOptimize(particles.data());
    }
}

void BM_StdSortOfTheKeys(benchmark::State& state)
{
    std::vector<float> start(static_cast<size_t>(kParticles));
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = -float(i);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<float> keys = start;
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

// A system of 16,250 particles spread through a box in front of a camera at the origin, drawn in
// the sorted mode on the batch-mode device. With turning set the camera looks along +z and -z in
// turn, so every draw finds the array exactly reversed; otherwise it holds still and every draw
// after the first finds it sorted.
void SortedDraw(benchmark::State& state, bool turning)
{
    StartParticleBenchEngineOnce();
    NullGfxDevice device;
    SetGfxDevice(&device);
    RenderManager* manager = static_cast<RenderManager*>(CreateObjectOfClass(ClassID::RenderManager));
    GetGameManagerTable().managers[kRenderManagerSlot] = manager;
    GameObject* eye = MakeBenchObject(Vector3f(0, 0, 0));
    Camera* camera = AddComponent<Camera>(*eye);
    eye->Activate();
    manager->SetCurrentCamera(camera);

    GameObject* system = MakeBenchObject(Vector3f(0, 0, 0));
    EllipsoidParticleEmitter* emitter = AddComponent<EllipsoidParticleEmitter>(*system);
    emitter->SetEmit(false);
    ParticleRenderer* renderer = AddComponent<ParticleRenderer>(*system);
    renderer->m_StretchParticles = kParticleSortedBillboard;
    system->Activate();
    ParticleArray& particles = emitter->GetParticles();
    particles.reserve(static_cast<size_t>(kMaxParticleCount));
    uint32_t random = 1;
    for (int i = 0; i < kParticles; ++i)
    {
        Particle p = {};
        random = random * 1664525u + 1013904223u;
        p.position = Vector3f(float(random & 0xFF) * 0.1f, float((random >> 8) & 0xFF) * 0.1f,
                              5.0f + float((random >> 16) & 0x3FFF) * 0.01f);
        p.size = 0.1f;
        p.energy = p.startEnergy = 1e9f;
        p.color = ColorRGBA32(255, 255, 255, 255);
        particles.push_back(p);
    }
    const Quaternionf faces[2] = {Quaternionf::identity(), AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.1415927f)};
    Transform* eyeTransform = eye->QueryComponent<Transform>();
    Matrix4x4f views[2];
    for (int i = 0; i < 2; ++i)
        views[i].SetTRInverse(Vector3f(0, 0, 0), faces[i]);
    // The first draw sizes what the draws keep; steady state is what follows.
    device.SetViewMatrix(views[1]);
    renderer->Render(0, ChannelBindings());
    long frames = 0;
    const long before = s_Allocations.load();
    for (auto _ : state)
    {
        const int face = turning ? static_cast<int>(frames & 1) : 1;
        eyeTransform->SetRotation(faces[face]);
        device.SetViewMatrix(views[face]);
        renderer->Render(0, ChannelBindings());
        benchmark::DoNotOptimize(particles.data());
        ++frames;
    }
    state.counters["allocs/frame"] = frames > 0 ? double(s_Allocations.load() - before) / double(frames) : 0.0;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
    DestroyObjectImmediate(system);
    DestroyObjectImmediate(eye);
    GetGameManagerTable().managers[kRenderManagerSlot] = nullptr;
    DeleteObject(manager);
    SetGfxDevice(nullptr);
}

void BM_SortedDrawCameraTurningEveryFrame(benchmark::State& state)
{
    SortedDraw(state, true);
}

void BM_SortedDrawCameraHoldingStill(benchmark::State& state)
{
    SortedDraw(state, false);
}
} // namespace

BENCHMARK(BM_EmitAnimateAndQuadsThroughTheComponents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopOfTheSameArithmetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldColliderOverTheParticles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheSameRaycastsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedModeOnReversedOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortOfTheKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedDrawCameraTurningEveryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedDrawCameraHoldingStill)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
