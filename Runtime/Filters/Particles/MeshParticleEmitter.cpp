/*
 * Places new particles on the vertices or triangles of a mesh's first submesh. InitNewParticles
 * first gathers what it needs in a MeshSource and checks it, then runs a spawn loop that indexes
 * vertices and normals without further tests, so those checks must stay complete and come first.
 * m_Systematic walks the vertices with a cursor kept between calls, m_InterpolateTriangles picks
 * points inside triangles, and with neither a random vertex is taken. Offsets are scaled first and
 * rotated only when added to the position.
 */
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"

#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MeshParticleEmitter)

namespace
{
const int kMeshRandomIndex = 2;
// Random draws a strip search makes before it settles for the first usable triangle.
const int kStripSearchDraws = 64;

// This pair lets MeshFilter read and assign the mesh by instance ID. InitializeClass registers
// both under this class's ID, which is what makes the casts valid.
int32_t GetEmitterMesh(Component& user)
{
    return static_cast<MeshParticleEmitter&>(user).GetMesh().GetInstanceID();
}

void SetEmitterMesh(Component& user, int32_t meshInstanceID)
{
    PPtr<Mesh> mesh;
    mesh.SetInstanceID(meshInstanceID);
    static_cast<MeshParticleEmitter&>(user).SetMesh(mesh);
}

// last names the third corner and must be at least 2. Strips repeat an index to join separate
// pieces, and such a triangle has no area to spawn on.
bool IsDegenerate(const uint16_t* indices, int last)
{
    uint16_t a = indices[last - 2], b = indices[last - 1], c = indices[last];
    return a == b || b == c || a == c;
}

Vector3f RandomBarycentricCoord(XorshiftRandom& random)
{
    float u1 = random.GetFloat();
    float u2 = random.GetFloat();
    // Folds the outer half of the unit square back onto the triangle, keeping the spread even.
    // Draws of 0.8 and 0.7 become 0.2 and 0.3 with a third weight of 0.5; unfolded, that weight
    // would be -0.5 and the point would lie outside.
    if (u1 + u2 > 1.0f)
    {
        u1 = 1.0f - u1;
        u2 = 1.0f - u2;
    }
    return Vector3f(u1, u2, 1.0f - u1 - u2);
}

// What one call reads of the mesh, checked once.
struct MeshSource
{
    // Points into the mesh's own array, so it holds only while the mesh stays unchanged; the
    // indices, by contrast, are a copy.
    const std::vector<Vector3f>* vertices = nullptr;
    const std::vector<Vector3f>* normals = nullptr; // null without usable normals
    std::vector<uint16_t> indices;                  // submesh 0
    bool strip = false;
    int firstStripTriangle = -1; // index of the last corner of the first usable strip triangle
};
} // namespace

MeshParticleEmitter::MeshParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : ParticleEmitter(allocator, mode), m_InterpolateTriangles(false), m_Systematic(false), m_MinNormalVelocity(0.0f),
      m_MaxNormalVelocity(0.0f), m_VertexCursor(0)
{
}

MeshParticleEmitter::~MeshParticleEmitter() = default;

void MeshParticleEmitter::InitializeClass()
{
    MeshFilter::SetMeshUserAccess(kClassID, &GetEmitterMesh, &SetEmitterMesh);
}

void MeshParticleEmitter::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

template<class TransferFunction>
void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    transfer.AlignStream();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

QUARN_IMPLEMENT_TRANSFER(MeshParticleEmitter)

void MeshParticleEmitter::InitNewParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                           const Matrix3x3f& rotation, size_t first)
{
    Mesh* mesh = m_Mesh;
    MeshSource source;
    bool usable = mesh != nullptr && mesh->GetSubMeshCount() > 0 && mesh->GetSubMeshData(0).indexCount > 0;
    // The index buffer is read as 16-bit values below, so wider indices would be misread.
    if (usable && !mesh->Uses16BitIndices())
    {
        ErrorStringObject("Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices.",
                          GetInstanceID());
        usable = false;
    }
    int vertexCount = 0;
    if (usable)
    {
        const SubMesh& subMesh = mesh->GetSubMeshData(0);
        const std::vector<uint8_t>& buffer = mesh->GetIndexBuffer();
        // Summed in 64 bits so that a large offset and count cannot wrap around and slip past the
        // size check.
        uint64_t end = static_cast<uint64_t>(subMesh.firstByte) + static_cast<uint64_t>(subMesh.indexCount) * 2u;
        source.vertices = &mesh->GetVertices();
        vertexCount = static_cast<int>(source.vertices->size());
        // Normals are looked up by vertex number, so an array of another length is treated as
        // having none.
        if (mesh->GetNormals().size() == source.vertices->size())
            source.normals = &mesh->GetNormals();
        source.strip = subMesh.isTriStrip != 0;
        usable = end <= buffer.size();
        if (usable)
        {
            source.indices.resize(subMesh.indexCount);
            std::memcpy(source.indices.data(), buffer.data() + subMesh.firstByte, subMesh.indexCount * 2u);
            // One index past the vertices rules out the whole mesh, since the spawn loop trusts
            // them all.
            for (uint16_t index : source.indices)
                usable = usable && index < vertexCount;
        }
    }
    // m_Systematic wins when both flags are set.
    bool vertexMode = m_Systematic || !m_InterpolateTriangles;
    if (usable && vertexMode)
        usable = vertexCount > 0;
    if (usable && !vertexMode)
    {
        int count = static_cast<int>(source.indices.size());
        if (source.strip)
        {
            // Finding one usable triangle now proves the strip can be sampled and gives the random
            // search a result to fall back on.
            for (int i = 2; i < count && source.firstStripTriangle < 0; ++i)
                if (!IsDegenerate(source.indices.data(), i))
                    source.firstStripTriangle = i;
            usable = source.firstStripTriangle >= 0;
        }
        else
        {
            usable = count >= 3;
        }
    }
    if (!usable)
    {
        // Drops just the new slots and keeps the older particles. No random number has been drawn
        // yet, so the generator's sequence is unaffected.
        particles.resize(first);
        return;
    }

    XorshiftRandom& random = GetParticleRandomGenerator(kMeshRandomIndex);
    SpawnContext context = MakeSpawnContext(baseVelocity, rotation);
    Matrix4x4f scale;
    scale.SetIdentity();
    if (Transform* transform = QueryComponent<Transform>())
        transform->GetScaleOnlyMatrix(scale);
    // The inverse transpose keeps normals at right angles to the surface under uneven scale. With
    // no rotation and scale (2, 1, 1), a normal (1, 1, 0) turns into (0.5, 1, 0) before it is
    // normalized.
    Matrix3x3f normalMatrix = rotation;
    normalMatrix.MultiplyInPlace(Matrix3x3f(scale));
    normalMatrix.InvertTranspose();

    const std::vector<Vector3f>& vertices = *source.vertices;
    const uint16_t* indices = source.indices.data();
    int indexCount = static_cast<int>(source.indices.size());
    // The cursor survives between calls while the mesh may be swapped: a cursor at 50 on a new
    // mesh of 24 vertices starts again at 0.
    if (m_Systematic && m_VertexCursor >= vertexCount)
        m_VertexCursor = 0;

    for (size_t p = first; p < particles.size(); ++p)
    {
        Particle& particle = particles[p];
        int vertex = 0;
        if (m_Systematic)
        {
            // Takes the cursor's vertex, then advances it, so three vertices are visited as 0, 1,
            // 2, 0.
            vertex = m_VertexCursor;
            if (++m_VertexCursor >= vertexCount)
                m_VertexCursor = 0;
        }
        else if (!m_InterpolateTriangles)
        {
            vertex = random.RandomRangeInt(0, vertexCount);
        }
        InitParticleEnergy(random, particle, context.dt);

        Vector3f offset;
        Vector3f normal(0.0f, 0.0f, 0.0f);
        if (vertexMode)
        {
            offset = scale.MultiplyPoint3(vertices[static_cast<size_t>(vertex)]);
            if (source.normals != nullptr)
                normal = NormalizeVector3Safe(normalMatrix.MultiplyVector3((*source.normals)[static_cast<size_t>(vertex)]));
        }
        else
        {
            int last;
            if (source.strip)
            {
                last = -1;
                for (int attempt = 0; attempt < kStripSearchDraws && last < 0; ++attempt)
                {
                    // Slides forward from the drawn position past degenerate triangles, so one
                    // that follows a run of them is chosen more often. If the slide ends on a
                    // degenerate triangle, a new position is drawn.
                    int i = random.RandomRangeInt(2, indexCount);
                    while (IsDegenerate(indices, i) && i + 1 < indexCount)
                        ++i;
                    if (!IsDegenerate(indices, i))
                        last = i;
                }
                if (last < 0)
                    last = source.firstStripTriangle;
            }
            else
            {
                // Picks a whole triangle and steps to its last corner: 12 indices allow 2, 5, 8 or
                // 11. Leftover indices that do not fill a triangle are never reached.
                last = random.RandomRangeInt(0, indexCount / 3) * 3 + 2;
            }
            size_t a = indices[last - 2], b = indices[last - 1], c = indices[last];
            Vector3f w = RandomBarycentricCoord(random);
            offset = scale.MultiplyPoint3(vertices[a] * w.x + vertices[b] * w.y + vertices[c] * w.z);
            if (source.normals != nullptr)
            {
                const std::vector<Vector3f>& normals = *source.normals;
                normal = NormalizeVector3Safe(
                    normalMatrix.MultiplyVector3(normals[a] * w.x + normals[b] * w.y + normals[c] * w.z));
            }
        }

        PlaceAndLaunch(random, context, particle);
        particle.position += rotation.MultiplyVector3(offset);
        // Replaces whatever velocity the particle had. Without usable normals the normal is zero,
        // so only the base velocity remains, but the speed is still drawn and the random sequence
        // stays in step.
        particle.velocity = baseVelocity + normal * random.Range(m_MinNormalVelocity, m_MaxNormalVelocity);
        FinishSpawn(random, context, particle);
        particle.color = ColorRGBA32(255, 255, 255, 255);
        particle.size = random.Range(minSize, maxSize);
        GetInfo().bounds.Encapsulate(particle.position);
    }
}
