// Hostile cloth meshes (degenerate triangles, duplicate particles, non-finite positions, bad
// indices, forged cooked streams) cooked, made into a tearable cloth with twice the receive
// buffers the mesh needs, and stepped against a scene's shapes. Whatever is accepted must stay
// finite in the receive buffers, and no count may pass its capacity.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothMesh.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Fuzz/FuzzClothMeshInput.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Aborting ends the process, so the fuzzer records the input as a crash; unlike assert, it still
// works when NDEBUG is defined.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Takes the log handler's full parameter list but reads and changes nothing, so messages raised
// while handling inputs are dropped.
void DiscardLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

bool Finite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One scene for the process: a static box floor and a dynamic ball to collide with, two ways.
PhysicsScene& Scene()
{
    // Built on the first call and reused by every later input; the static owner keeps the SDK
    // alive behind the raw scene pointer.
    static std::unique_ptr<PhysicsSDK> sdk;
    static PhysicsScene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    SetScriptLogHandler(DiscardLog);
    sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc desc;
    desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    scene = sdk->CreateScene(desc);
    PhysicsShapeDesc floor;
    floor.type = kPhysicsShapeBox;
    floor.dimensions = Vector3f(10.0f, 0.5f, 10.0f);
    // No body is set here, which makes the floor static; the ball's descriptor below points at
    // one. Shapes and body are passed by address, so these locals must live until CreateActor
    // returns.
    PhysicsActorDesc ground;
    ground.globalPose.position = Vector3f(0.0f, -1.5f, 0.0f);
    ground.shapes.push_back(&floor);
    scene->CreateActor(ground);
    PhysicsShapeDesc ball;
    ball.type = kPhysicsShapeSphere;
    ball.radius = 0.3f;
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysicsActorDesc dynamic;
    dynamic.body = &body;
    dynamic.shapes.push_back(&ball);
    scene->CreateActor(dynamic);
    return *scene;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysicsScene& scene = Scene();
    FuzzClothMeshInput input;
    if (!input.Decode(data, size))
        return 0;
    std::unique_ptr<PhysicsClothMesh> mesh;
    // A forged stream skips cooking and goes straight to the loader. Decode stops after the stream
    // bytes in this mode, so flags and settings keep their defaults.
    if (input.mode == 1)
    {
        CookingMemoryStream stream(nullptr, 0);
        stream.StoreBuffer(input.cooked.data(), uint32_t(input.cooked.size()));
        mesh = PhysicsClothMesh::Create(stream);
    }
    else
    {
        PhysicsClothMeshDesc desc;
        desc.points = input.points.data();
        desc.pointCount = uint32_t(input.points.size());
        desc.triangles = input.triangles.data();
        // Decode fills whole triples, so the division is exact. The indices can be anything up to
        // 65535, whatever the point count.
        desc.triangleCount = uint32_t(input.triangles.size() / 3);
        desc.flags = kPhysicsClothMeshTearable;
        CookingMemoryStream stream(nullptr, 0);
        if (CookClothMesh(desc, stream))
            mesh = PhysicsClothMesh::Create(stream);
    }
    if (mesh == nullptr)
        return 0;
    // Sized from the loaded mesh, since a forged stream comes with no point count of its own. Four
    // particles and two triangles give room for 8 vertices and 12 indices, twice the 6 indices in
    // use before tearing.
    const uint32_t vertexCapacity = mesh->GetParticleCount() * 2;
    const uint32_t indexCapacity = mesh->GetTriangleCount() * 6;
    // Exact-size blocks, so a write past a capacity is one past the block.
    std::unique_ptr<Vector3f[]> positions(new Vector3f[vertexCapacity]), normals(new Vector3f[vertexCapacity]);
    std::unique_ptr<uint16_t[]> indices(new uint16_t[indexCapacity]);
    std::unique_ptr<uint32_t[]> parents(new uint32_t[vertexCapacity]);
    uint32_t verticesWritten = 0, indicesWritten = 0, parentsWritten = 0;

    PhysicsClothDesc desc;
    desc.clothMesh = mesh.get();
    // The mask keeps bits 0 to 9 and bit 12 of the input's flags; tearing is then forced on
    // whatever the input says.
    desc.flags = (input.flags & 0x13FF) | kPhysicsClothTearable;
    desc.stretchingStiffness = input.stretching;
    desc.bendingStiffness = input.bending;
    desc.thickness = input.thickness;
    desc.selfCollisionThickness = input.thickness;
    desc.tearFactor = input.tearFactor;
    desc.pressure = input.pressure;
    desc.collisionResponseCoefficient = 0.5f;
    PhysicsClothMeshData& out = desc.meshData;
    out.positions = positions.get();
    out.normals = normals.get();
    out.positionStride = out.normalStride = sizeof(Vector3f);
    out.maxVertices = vertexCapacity;
    out.numVerticesWritten = &verticesWritten;
    out.indices = indices.get();
    // Stride, the uint16_t buffer and the 16-bit flag below describe the same element size and
    // must change together.
    out.indexStride = 2;
    out.maxIndices = indexCapacity;
    out.numIndicesWritten = &indicesWritten;
    out.parentIndices = parents.get();
    out.parentIndexStride = 4;
    out.maxParentIndices = vertexCapacity;
    out.numParentIndicesWritten = &parentsWritten;
    out.flags = kPhysicsClothMeshData16BitIndices;

    // Declared after the mesh, buffers and counters, so it is destroyed before the memory its
    // cloth was given.
    PhysicsClothSolver solver(&scene);
    PhysicsCloth* cloth = solver.CreateCloth(desc);
    if (cloth == nullptr)
        return 0;
    // The setters take the raw values too: whatever they keep must not poison the step.
    cloth->SetStretchingStiffness(input.stretching);
    cloth->SetThickness(input.thickness);
    cloth->SetPressure(input.pressure);
    cloth->AttachVertexToGlobalPosition(0, Vector3f(0.0f, 1.0f, 0.0f));
    // The top four flag bits, which the mask above drops, choose the last argument, from 0 to 15.
    cloth->AddDirectedForceAtPos(Vector3f(), Vector3f(0.0f, 0.0f, 50.0f), 2.0f, int32_t(input.flags >> 28));
    for (int step = 0; step < 8; ++step)
    {
        // Seven short steps, then one ten times as long.
        solver.Simulate(step == 7 ? 0.2f : 0.02f);
        // Must come first, because these counts bound the reads in the loops below.
        Check(verticesWritten <= vertexCapacity && indicesWritten <= indexCapacity && parentsWritten <= vertexCapacity);
        for (uint32_t i = 0; i < verticesWritten; ++i)
            Check(Finite(positions[i]) && Finite(normals[i]) && parents[i] <= i);
        // Compared with the vertices written, not the capacity: with 5 of 8 written, index 6 lies
        // inside the buffer but still fails.
        for (uint32_t i = 0; i < indicesWritten; ++i)
            Check(indices[i] < verticesWritten);
    }
    return 0;
}
