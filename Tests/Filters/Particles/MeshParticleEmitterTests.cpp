/*
 * Drives a MeshParticleEmitter over a small square mesh and checks where particles start, how fast
 * they leave and that unusable meshes yield none. The fixture builds the mesh and an active system
 * around it. Each test then picks the spawn mode through the emitter's public flags and calls
 * AddParticles itself, so the number requested is exact and no frame loop is needed. The failure
 * cases also run UpdateEmitter, which covers the per-frame route to the same emission code.
 */
#include <gtest/gtest.h>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"

using namespace particletest;

namespace
{
class MeshParticleEmitterTest : public ParticleTest
{
protected:
    // A unit square in the xy plane: four vertices, normals +z, two listed triangles.
    Mesh& MakeSquare(bool normals = true, bool strip = false)
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        const Vector3f vertices[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh.SetVertices(vertices, 4);
        if (normals)
        {
            const Vector3f up[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
            mesh.SetNormals(up, 4);
        }
        const uint16_t list[] = {0, 1, 2, 0, 2, 3};
        // Nine strip indices give seven windows: (0, 1, 2) first, (3, 0, 2) last and five between
        // them that repeat an index. The last one starts at an even position, so it keeps the
        // winding of the first.
        const uint16_t joined[] = {0, 1, 2, 2, 2, 3, 3, 0, 2};
        if (strip)
            mesh.SetTriangles16(joined, 9, 0, true);
        else
            mesh.SetTriangles16(list, 6, 0, false);
        return mesh;
    }
    MeshParticleEmitter& MakeMeshSystem(Mesh* mesh)
    {
        GameObject& object = MakeGameObject("mesh system", Vector3f(0, 0, 0));
        MeshParticleEmitter& emitter = Add<MeshParticleEmitter>(object);
        emitter.SetMesh(mesh);
        // Activation comes last, when the emitter is attached and its mesh, which may be null, is
        // already set.
        object.Activate();
        return emitter;
    }
};

// The small tolerance absorbs rounding when a position is blended from three corners.
bool OnSquare(const Vector3f& p)
{
    return p.x >= -1e-5f && p.x <= 1.00001f && p.y >= -1e-5f && p.y <= 1.00001f && std::fabs(p.z) < 1e-5f;
}
} // namespace

// Systematic emission walks the vertices in order across frames: 0, 1, 2, then 3, 0, 1.
TEST_F(MeshParticleEmitterTest, SystematicWalkContinuesAcrossCalls)
{
    MeshParticleEmitter& emitter = MakeMeshSystem(&MakeSquare());
    emitter.m_Systematic = true;
    emitter.m_InterpolateTriangles = true; // systematic wins
    // Same order as the vertices in MakeSquare, so expected[] can hold vertex numbers.
    const Vector3f corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const int expected[] = {0, 1, 2, 3, 0, 1};
    emitter.AddParticles(3, 0.0f);
    emitter.AddParticles(3, 0.0f);
    ASSERT_EQ(6, emitter.GetParticleCount());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(corners[expected[i]], emitter.GetParticles()[static_cast<size_t>(i)].position) << i;
    // Six particles over four vertices leave the cursor at 6 mod 4 = 2, the vertex the next call
    // would start from.
    EXPECT_EQ(2, emitter.GetVertexCursor());
}

// Every spawn mode puts particles on the mesh and launches them along the normal when it has one.
TEST_F(MeshParticleEmitterTest, SpawnModesPlaceParticlesOnTheSurface)
{
    struct Case
    {
        bool interpolate, strip, normals;
    };
    // In order: vertices, listed triangles, a strip, and listed triangles without normals, where
    // the velocity must stay zero.
    const Case cases[] = {{false, false, true}, {true, false, true}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases)
    {
        MeshParticleEmitter& emitter = MakeMeshSystem(&MakeSquare(c.normals, c.strip));
        emitter.m_InterpolateTriangles = c.interpolate;
        // Equal limits leave no random spread, so the speed along +z is exactly 2 and can be
        // compared without a tolerance.
        emitter.m_MinNormalVelocity = 2.0f;
        emitter.m_MaxNormalVelocity = 2.0f;
        emitter.AddParticles(300, 0.0f);
        ASSERT_EQ(300, emitter.GetParticleCount());
        for (const Particle& particle : emitter.GetParticles())
        {
            EXPECT_TRUE(OnSquare(particle.position)) << c.interpolate << c.strip;
            EXPECT_EQ(Vector3f(0.0f, 0.0f, c.normals ? 2.0f : 0.0f), particle.velocity);
            EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), particle.color);
        }
        // The strip's degenerate joins (2, 2, 3), (2, 3, 3), (3, 3, 0) never yield a particle:
        // its only real triangles are (0, 1, 2) and (3, 0, 2), which cover the square.
        DestroyNow(*emitter.GetGameObjectPtr());
    }
}

// Meshes it cannot use emit nothing and leave no uninitialised slot behind.
TEST_F(MeshParticleEmitterTest, UnusableMeshesEmitNothing)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*damage)(Mesh& mesh);
        bool interpolate;
        const char* error;
    };
    // The bad index spoils just one of the two triangles, yet the expected count is still 0: the
    // intact triangle must not emit either.
    const Case cases[] = {
        {"32-bit indices", [](Mesh& m) { m.SetUse16BitIndices(false); }, false,
         "Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices."},
        {"no submesh", [](Mesh& m) { m.GetSubMeshesForWriting().clear(); }, false, nullptr},
        {"empty submesh", [](Mesh& m) { m.GetSubMeshesForWriting()[0].indexCount = 0; }, true, nullptr},
        {"no vertices", [](Mesh& m) { m.GetVerticesForWriting().clear(); }, false, nullptr},
        {"index past the vertices", [](Mesh& m) { m.GetIndexBufferForWriting()[4] = 9; }, true, nullptr},
        {"indices past the buffer", [](Mesh& m) { m.GetSubMeshesForWriting()[0].indexCount = 1000; }, true, nullptr},
        {"two indices", [](Mesh& m) { m.GetSubMeshesForWriting()[0].indexCount = 2; }, true, nullptr},
        {"all-degenerate strip",
         [](Mesh& m) {
             // The buffer is written bytewise: six 16-bit indices take twelve bytes, and each pair
             // 1, 0 reads as index 1 in little-endian order, so every window of the strip is (1,
             // 1, 1).
             m.GetSubMeshesForWriting()[0].isTriStrip = 1;
             for (size_t i = 0; i < 12; i += 2)
                 m.GetIndexBufferForWriting()[i] = 1, m.GetIndexBufferForWriting()[i + 1] = 0;
         },
         true, nullptr},
    };
    for (const Case& c : cases)
    {
        // Messages from the previous case would otherwise count towards this one.
        m_Log.Clear();
        Mesh& mesh = MakeSquare();
        c.damage(mesh);
        MeshParticleEmitter& emitter = MakeMeshSystem(&mesh);
        emitter.m_InterpolateTriangles = c.interpolate;
        emitter.UpdateEmitter(0.1f);
        emitter.AddParticles(10, 0.0f);
        EXPECT_EQ(0, emitter.GetParticleCount()) << c.name;
        // UpdateEmitter and AddParticles each report the error, hence two; the cases without a
        // message must stay silent.
        if (c.error != nullptr)
            EXPECT_EQ(2, m_Log.CountOf(c.error)) << c.name; // once per emission call
        else
            EXPECT_TRUE(m_Log.GetMessages().empty()) << c.name;
        DestroyNow(*emitter.GetGameObjectPtr());
    }
    MeshParticleEmitter& withoutMesh = MakeMeshSystem(nullptr);
    withoutMesh.AddParticles(10, 0.0f);
    EXPECT_EQ(0, withoutMesh.GetParticleCount());
}
