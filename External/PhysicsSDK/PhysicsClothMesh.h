#pragma once

// The cloth mesh: the particles and triangles a cloth starts from, with the constraints the
// solver keeps between them. Cooking turns a description into a CookingMemoryStream in a format
// of our own (tag, version, points, triangles, stretch edges, bending pairs, flags); creation
// reads it back without trusting it. Cooking may run on any thread; it uses only its arguments.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Math/Vector3.h"

class CookingMemoryStream;

// The mesh may be torn apart by its cloths (cloths still tear only when their own flag says so).
const uint32_t kPhysicsClothMeshTearable = 0x100;

// Particles are addressed by 16-bit indices in the cloth's receive buffers, so a mesh holds at
// most this many (and a torn cloth never grows past it).
const uint32_t kPhysicsClothMaxParticles = 65535;

// Coordinates beyond this are refused wherever points enter a cloth: far past any level, and
// near enough to zero that squared distances between such points stay finite.
const float kPhysicsClothMaxCoordinate = 1.0e7f;
bool IsUsableClothPoint(const Vector3f& point);

const uint32_t kCookedClothMeshTag = 0x48544C43; // "CLTH"
const uint32_t kCookedClothMeshFormatVersion = 1;

struct PhysicsClothMeshDesc
{
    const Vector3f* points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointStride = sizeof(Vector3f); // bytes from one point to the next
    const uint32_t* triangles = nullptr; // three indices per triangle
    uint32_t triangleCount = 0;
    uint32_t triangleStride = 3 * sizeof(uint32_t);
    uint32_t flags = 0;
};

// Two particles kept at their rest distance.
struct PhysicsClothEdge
{
    uint32_t a, b;
    float restLength;
};

// False, with an error and nothing useful in the stream, for no points or triangles, more than
// kPhysicsClothMaxParticles points, an index at or past the point count, a point that is not
// usable (IsUsableClothPoint) or a stride too small for its item. Triangles that name one particle twice are kept for
// drawing but give no constraint between a particle and itself.
bool CookClothMesh(const PhysicsClothMeshDesc& desc, CookingMemoryStream& stream);

class PhysicsClothMesh
{
public:
    // Reads a cooked cloth mesh from the stream's read position; null (with an error) when the
    // stream is not one, is cut short or names particles it does not have.
    static std::unique_ptr<PhysicsClothMesh> Create(CookingMemoryStream& stream);

    uint32_t GetParticleCount() const { return static_cast<uint32_t>(m_Points.size()); }
    uint32_t GetTriangleCount() const { return static_cast<uint32_t>(m_Triangles.size() / 3); }
    uint32_t GetFlags() const { return m_Flags; }
    const std::vector<Vector3f>& GetPoints() const { return m_Points; }
    const std::vector<uint32_t>& GetTriangles() const { return m_Triangles; }
    // Every distinct triangle edge once.
    const std::vector<PhysicsClothEdge>& GetStretchEdges() const { return m_StretchEdges; }
    // For two triangles that share an edge, their two far corners: keeping them apart at rest
    // distance resists folding along the shared edge.
    const std::vector<PhysicsClothEdge>& GetBendingPairs() const { return m_BendingPairs; }
    // Whether every edge has exactly two triangles (pressure needs an inside).
    bool IsClosed() const { return m_Closed; }

    // The constraints of a triangle list (used by cooking, and by a torn cloth for its new
    // connectivity).
    static void BuildConstraints(const std::vector<Vector3f>& points, const std::vector<uint32_t>& triangles,
                                 std::vector<PhysicsClothEdge>& stretchEdges,
                                 std::vector<PhysicsClothEdge>& bendingPairs, bool& closed);

private:
    PhysicsClothMesh() = default;

    std::vector<Vector3f> m_Points;
    std::vector<uint32_t> m_Triangles;
    std::vector<PhysicsClothEdge> m_StretchEdges;
    std::vector<PhysicsClothEdge> m_BendingPairs;
    uint32_t m_Flags = 0;
    bool m_Closed = false;
};
