// Spawns particles from a hostile mesh: vertex, normal and index arrays, the first submesh's
// range, strip flag and triangle count and the index width all come from the data, as a damaged
// file or a script could leave them, and the emitter walks them in each of its modes. It must
// never read past the vertices, normals or index buffer, never loop without end, and never leave
// a particle uninitialised.
//
//   byte 0: bit 0 systematic, bit 1 triangles, bit 2 strip, bit 3 32-bit indices, bit 4 normals
//   byte 1: vertex count (0..255)
//   bytes 2-9: the submesh's first byte and index count (two little-endian UInt32)
//   then vertex floats (3 per vertex, as many as the data holds, the rest zero) and the index
//   buffer (the remaining bytes).

#include <cstring>
#include <vector>

#include "Fuzz/FuzzSceneSetup.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const size_t kHeaderSize = 10;

bool SetupMeshEmitter()
{
    StartFuzzSceneEngine(&ProvideParticleClasses);
    return true;
}

uint32_t ReadWord(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = SetupMeshEmitter();
    (void)s_Ready;
    if (size < kHeaderSize)
        return 0;
    const uint8_t flags = data[0];
    const size_t vertexCount = data[1];
    const uint32_t firstByte = ReadWord(data + 2);
    const uint32_t indexCount = ReadWord(data + 6);
    data += kHeaderSize;
    size -= kHeaderSize;

    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    std::vector<Vector3f>& vertices = mesh->GetVerticesForWriting();
    vertices.assign(vertexCount, Vector3f(0.0f, 0.0f, 0.0f));
    size_t vertexBytes = std::min(size, vertexCount * sizeof(Vector3f));
    if (vertexBytes > 0)
        std::memcpy(vertices.data(), data, vertexBytes);
    if ((flags & 0x10) != 0)
        mesh->GetNormalsForWriting() = std::vector<Vector3f>(vertices.rbegin(), vertices.rend());
    mesh->GetIndexBufferForWriting().assign(data + vertexBytes, data + size);
    SubMesh subMesh;
    subMesh.firstByte = firstByte;
    subMesh.indexCount = indexCount;
    subMesh.isTriStrip = (flags & 0x4) != 0 ? 1 : 0;
    subMesh.triangleCount = indexCount;
    mesh->GetSubMeshesForWriting().assign(1, subMesh);
    mesh->SetUse16BitIndices((flags & 0x8) == 0);

    GameObject* system = MakeFuzzGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    system->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 0.5f, 1.0f));
    MeshParticleEmitter* emitter = static_cast<MeshParticleEmitter*>(CreateObjectOfClass(ClassID::MeshParticleEmitter));
    emitter->ResetToDefaults();
    emitter->m_Systematic = (flags & 0x1) != 0;
    emitter->m_InterpolateTriangles = (flags & 0x2) != 0;
    emitter->m_MinNormalVelocity = 1.0f;
    emitter->m_MaxNormalVelocity = 2.0f;
    emitter->SetMesh(mesh);
    system->AddComponentInternal(emitter);
    system->Activate();
    for (int burst = 0; burst < 3; ++burst)
    {
        emitter->AddParticles(40, 10.0f);
        emitter->UpdateEmitter(0.05f);
    }
    // Every particle was initialised: spawned ones are opaque white.
    for (const Particle& particle : emitter->GetParticles())
        if (particle.color != ColorRGBA32(255, 255, 255, 255))
            __builtin_trap();
    DestroyObjectImmediate(system);
    DeleteObject(mesh);
    return 0;
}
