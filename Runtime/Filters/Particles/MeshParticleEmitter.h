#pragma once

// MeshParticleEmitter (class 87): spawns on the vertices of a mesh (in order or at random) or at
// random points of its triangles (first submesh, list or strip), optionally launched along the
// surface normal. Spawn draws come from the particle generator seeded 4.
//
// A mesh it cannot use (none, 32-bit indices, an empty or damaged first submesh, indices past
// the vertices, no triangle with three different corners) emits nothing: the slots the emitter
// grew for it are removed again.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class Mesh;

class MeshParticleEmitter : public ParticleEmitter
{
    QUARN_DECLARE_OBJECT_CLASS(MeshParticleEmitter, ParticleEmitter)
    QUARN_DECLARE_TRANSFER()
public:
    MeshParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~MeshParticleEmitter() override;

    static void InitializeClass();
    void ResetToDefaults() override;

    void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetVertexCursor() const { return m_VertexCursor; }

    bool m_InterpolateTriangles;
    bool m_Systematic;
    float m_MinNormalVelocity;
    float m_MaxNormalVelocity;

protected:
    void InitNewParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                          size_t first) override;

private:
    PPtr<Mesh> m_Mesh;
    int m_VertexCursor;
};
