// Reads a particle class from arbitrary bytes through the native, the byte-swapping or the
// converting reader (the converting one with the class's own tree stamped with stored version 1
// or 2), then puts it into a live particle system above a floor and runs frames: emission, the
// animator, the collider's raycasts, the renderer's bounds, registration, sort and quads. Stored
// rates, energies, sizes, forces and tile counts must never grow an array past the cap, read past
// a mesh, or reach undefined behaviour.
//
//   byte 0: byte % 5 the class (ellipsoid emitter, mesh emitter, animator, world collider,
//           renderer); (byte / 5) % 3 the reader: 0 native, 1 byte-swapped, 2 converting
//   byte 1: for the converting reader the stored version 1 + (byte & 1); bit 4 big-endian data
//   then the object data.

#include <vector>

#include "Fuzz/FuzzSceneSetup.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Bytes 0 and 1 steer the run and everything after them goes to the reader, so an input of exactly
// two bytes is still run, with empty object data.
const size_t kHeaderSize = 2;
const uint8_t kBigEndian = 0x10;
const int kClassCount = 5;
// The order is part of the input format: byte 0 picks an entry by index, and the target compares
// that index with the literals 0 to 4 when it wires up the scene. Reordering means changing those
// tests, and it alters what stored inputs select.
const int32_t kClasses[kClassCount] = {ClassID::EllipsoidParticleEmitter, ClassID::MeshParticleEmitter,
                                       ClassID::ParticleAnimator, ClassID::WorldParticleCollider,
                                       ClassID::ParticleRenderer};

// Runs parallel to kClasses. Setup fills it once, and later inputs share the trees.
TypeTree s_Trees[kClassCount];

// Returns true only so that a static initialiser can run it once. The manager goes into its table
// slot before it is awakened, so a lookup through the table during that call finds it.
bool Setup()
{
    StartFuzzSceneEngine(&ProvideParticleClasses);
    RegisterStandardTransferConversions();
    for (int i = 0; i < kClassCount; ++i)
        s_Trees[i] = BuildFuzzTypeTree(kClasses[i]);
    PhysicsManager* manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    manager->ResetToDefaults();
    GetGameManagerTable().managers[kPhysicsManagerSlot] = manager;
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    return true;
}

// Attaches the object read from the input, or a fresh one with defaults when read is null. The
// cast is unchecked, so callers pass the object only where classIndex matches T. A read object is
// not reset, since that would wipe the stored values under test.
template<class T>
T* AddComponent(GameObject& gameObject, Object* read)
{
    T* component = read != nullptr ? static_cast<T*>(read) : static_cast<T*>(CreateObjectOfClass(T::kClassID));
    if (read == nullptr)
        component->ResetToDefaults();
    gameObject.AddComponentInternal(component);
    return component;
}

// A unit square in the z = 0 plane, its two triangles sharing the diagonal from vertex 0 to vertex
// 2. The caller must delete it.
Mesh* MakeSquare()
{
    const Vector3f vertices[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    mesh->SetVertices(vertices, 4);
    mesh->SetTriangles16(triangles, 6, 0, false);
    return mesh;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kHeaderSize)
        return 0;
    // For example, 13 gives class 13 % 5 = 3, the world collider, and reader (13 / 5) % 3 = 2, the
    // converting one.
    const int classIndex = data[0] % kClassCount;
    const int reader = (data[0] / kClassCount) % 3;
    const uint8_t flags = data[1];

    Object* object = CreateObjectOfClass(kClasses[classIndex]);
    // Defaults come first, so a field the reader leaves untouched still has a defined value.
    object->ResetToDefaults();
    FuzzReadObjectByReader(*object, data + kHeaderSize, size - kHeaderSize, reader, s_Trees[classIndex],
                           1 + (flags & 1), (flags & kBigEndian) != 0);
    object->CheckConsistency();

    // The box is 1 high and its object sits at y = -0.5, so with the box centred there its top
    // lies at y = 0, two units below the particle system.
    GameObject* floor = MakeFuzzGameObject(Vector3f(0.0f, -0.5f, 0.0f));
    AddComponent<BoxCollider>(*floor, nullptr)->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    floor->Activate();

    GameObject* system = MakeFuzzGameObject(Vector3f(0.0f, 2.0f, 0.0f));
    Mesh* mesh = nullptr;
    ParticleEmitter* emitter;
    // The system gets exactly one emitter: the mesh emitter for class 1, otherwise an ellipsoid
    // emitter, which comes from the input only for class 0.
    if (classIndex == 1)
    {
        MeshParticleEmitter* meshEmitter = AddComponent<MeshParticleEmitter>(*system, object);
        // When the stored reference yields no mesh, a square stands in so that there is a surface
        // to emit from. The local pointer stays null otherwise, which limits the deletion at the
        // end to the mesh made here.
        if (meshEmitter->GetMesh().ResolveChecked() == nullptr)
        {
            mesh = MakeSquare();
            meshEmitter->SetMesh(mesh);
        }
        emitter = meshEmitter;
    }
    else
    {
        emitter = AddComponent<EllipsoidParticleEmitter>(*system, classIndex == 0 ? object : nullptr);
    }
    ParticleAnimator* animator = AddComponent<ParticleAnimator>(*system, classIndex == 2 ? object : nullptr);
    // A stored force is left alone; a default animator gets a downward one, which drives particles
    // towards the floor and its collider.
    if (classIndex != 2)
        animator->force = Vector3f(0.0f, -20.0f, 0.0f);
    WorldParticleCollider* collider = AddComponent<WorldParticleCollider>(*system, classIndex == 3 ? object : nullptr);
    // Set even on a collider read from the input, overriding its stored flag, so the message path
    // is on in every run.
    collider->m_SendCollisionMessage = true;
    ParticleRenderer* renderer = AddComponent<ParticleRenderer>(*system, classIndex == 4 ? object : nullptr);
    if (classIndex == 4)
        emitter->rndVelocity = Vector3f(3.0f, 3.0f, 3.0f);
    system->Activate();

    // Script bursts and single particles beside the stored rates.
    emitter->AddParticles(25, 0.0f);
    emitter->EmitOne(Vector3f(0, 1, 0), Vector3f(0, -30, 0), 0.5f, 2.0f, ColorRGBA32(255, 0, 0, 255), 45.0f, 90.0f);
    // The first step has zero length and the next three take 0.05 each, 0.15 in all. The count is
    // tested after each step, so an overrun in any frame stops the run there.
    for (int frame = 0; frame < 4; ++frame)
    {
        emitter->UpdateEmitter(frame == 0 ? 0.0f : 0.05f);
        if (emitter->GetParticleCount() > kMaxParticleCount)
            __builtin_trap();
    }

    AABB box;
    renderer->GetWorldAABB(box);
    renderer->GetLocalAABB(box);
    renderer->UpdateSceneRegistration();
    // A reference to the emitter's own array, so the sort below reorders the live particles.
    ParticleArray& particles = emitter->GetParticles();
    ParticleQuadSettings settings;
    settings.toView.SetTRInverse(Vector3f(0.0f, 2.0f, 10.0f), Quaternionf::identity());
    settings.mode = renderer->m_StretchParticles;
    settings.lengthScale = renderer->m_LengthScale;
    settings.velocityScale = renderer->m_VelocityScale;
    settings.cameraVelocityScale = renderer->m_CameraVelocityScale;
    settings.cycles = renderer->m_UVAnimation.cycles;
    // A borrowed pointer: the renderer's tiles must stay unchanged until the quads are generated.
    settings.uvTiles = renderer->GetUVTiles().data();
    settings.uvTileCount = static_cast<int>(renderer->GetUVTiles().size());
    ParticleSizeLimitConstants(false, 20.0f, 100.0f, renderer->m_MaxParticleSize, settings.sizeLimitBase,
                               settings.sizeLimitSlope);
    std::vector<uint64_t> scratch;
    if (settings.mode == kParticleSortedBillboard)
        SortParticlesByDepth(particles, settings.toView, scratch);
    // Four vertices per particle with no slack, so 26 particles get 104. The size is taken after
    // the last update, and nothing may emit between here and the call that fills the buffer.
    std::vector<ParticleQuadVertex> quads(particles.size() * 4);
    GenerateParticleQuads(settings, particles, quads.data());

    // The read object belongs to the system by now, so it is not deleted separately. The mesh goes
    // last because the emitter refers to it.
    DestroyObjectImmediate(system);
    DestroyObjectImmediate(floor);
    if (mesh != nullptr)
        DeleteObject(mesh);
    return 0;
}
