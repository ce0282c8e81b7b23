/*
 * Turns a triangle mesh into the constraint data a cloth solver needs and moves it through a
 * cooked binary stream. Cooking copies the caller's points and indices into tightly packed arrays,
 * checks them, derives edges and bending pairs from the triangles, then stores everything in a
 * fixed order. Loading reads the same order back and checks tag, version, counts, indices and
 * lengths again, because the stream may not come from a good cook. Failures are logged and give
 * false or null, not a partly filled mesh.
 */
#include "External/PhysicsSDK/PhysicsClothMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "Runtime/Utilities/LogAssert.h"

// The limit applies to each axis separately and in both signs, and a coordinate exactly on it
// passes. Cooking and loading share this test, so a point accepted by one is accepted by the
// other.
bool IsUsableClothPoint(const Vector3f& p)
{
    // Written so that NaN fails every comparison.
    return std::fabs(p.x) <= kPhysicsClothMaxCoordinate && std::fabs(p.y) <= kPhysicsClothMaxCoordinate &&
           std::fabs(p.z) <= kPhysicsClothMaxCoordinate;
}

namespace
{

// A stream read that trusts nothing: false when the stream ends first.
bool ReadExactly(CookingMemoryStream& stream, void* destination, uint64_t byteCount)
{
    // ReadBuffer is given a 32-bit size, so a larger count would be cut short by the cast below.
    if (byteCount > 0xFFFFFFFFu)
        return false;
    // The sum is 64-bit because byteCount is, so a large count cannot wrap round and appear to
    // fit.
    if (stream.GetReadPosition() + byteCount > stream.GetWriteSize())
        return false;
    return stream.ReadBuffer(destination, static_cast<uint32_t>(byteCount));
}

// One side of one triangle, together with the triangle's remaining vertex.
struct EdgeCorner
{
    uint64_t key; // lower particle in the high half, so sorting groups an edge's triangles
    uint32_t opposite;
};
} // namespace

// Replaces the contents of both output lists. Every index must already be below points.size(),
// since nothing here checks it. For triangles (0,1,2) and (2,1,3), side 1-2 occurs twice with
// opposites 0 and 3, which gives five stretch edges, one bending pair 0-3 and closed = false, as
// the four outer sides occur once.
void PhysicsClothMesh::BuildConstraints(const std::vector<Vector3f>& points, const std::vector<uint32_t>& triangles,
                                        std::vector<PhysicsClothEdge>& stretchEdges,
                                        std::vector<PhysicsClothEdge>& bendingPairs, bool& closed)
{
    stretchEdges.clear();
    bendingPairs.clear();
    std::vector<EdgeCorner> corners;
    corners.reserve(triangles.size());
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const uint32_t v[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        for (int e = 0; e < 3; ++e)
        {
            uint32_t a = v[e], b = v[(e + 1) % 3];
            // A triangle that repeats a vertex has a side of no length, which would be a useless
            // constraint.
            if (a == b)
                continue;
            // Neighbouring triangles may run along a shared side in opposite directions; ordering
            // the ends gives both the same key.
            if (a > b)
                std::swap(a, b);
            corners.push_back(EdgeCorner{(uint64_t(a) << 32) | b, v[(e + 2) % 3]});
        }
    }
    // Breaking ties by the opposite vertex makes the order of the bending pairs independent of how
    // std::sort places equal keys.
    std::sort(corners.begin(), corners.end(),
              [](const EdgeCorner& l, const EdgeCorner& r) { return l.key < r.key || (l.key == r.key && l.opposite < r.opposite); });
    // Closed means each edge found has exactly two entries; a mesh with no edges does not count.
    closed = !corners.empty();
    for (size_t i = 0; i < corners.size();)
    {
        size_t end = i + 1;
        while (end < corners.size() && corners[end].key == corners[i].key)
            ++end;
        const uint32_t a = uint32_t(corners[i].key >> 32), b = uint32_t(corners[i].key & 0xFFFFFFFFu);
        stretchEdges.push_back(PhysicsClothEdge{a, b, Magnitude(points[a] - points[b])});
        if (end - i != 2)
            closed = false;
        // Far corners of every pair of triangles on this edge (usually one pair).
        for (size_t j = i; j < end; ++j)
            for (size_t k = j + 1; k < end; ++k)
            {
                const uint32_t c = corners[j].opposite, d = corners[k].opposite;
                // Equal opposites come from triangles over the same three vertices, and an
                // opposite lying on the edge comes from a triangle with a repeated vertex. Neither
                // describes a fold.
                if (c != d && c != a && c != b && d != a && d != b)
                    bendingPairs.push_back(PhysicsClothEdge{c, d, Magnitude(points[c] - points[d])});
            }
        i = end;
    }
}

bool CookClothMesh(const PhysicsClothMeshDesc& desc, CookingMemoryStream& stream)
{
    if (desc.points == nullptr || desc.pointCount == 0 || desc.triangles == nullptr || desc.triangleCount == 0)
    {
        ErrorString("Cloth mesh cooking needs points and triangles.");
        return false;
    }
    if (desc.pointCount > kPhysicsClothMaxParticles)
    {
        ErrorString("Cloth mesh cooking refused a mesh of more than 65535 particles.");
        return false;
    }
    // Larger strides are fine, so points can sit inside a wider vertex structure.
    if (desc.pointStride < sizeof(Vector3f) || desc.triangleStride < 3 * sizeof(uint32_t))
    {
        ErrorString("Cloth mesh cooking was given a stride smaller than its item.");
        return false;
    }
    std::vector<Vector3f> points(desc.pointCount);
    const uint8_t* pointBytes = reinterpret_cast<const uint8_t*>(desc.points);
    for (uint32_t i = 0; i < desc.pointCount; ++i)
    {
        std::memcpy(&points[i], pointBytes + size_t(i) * desc.pointStride, sizeof(Vector3f));
        if (!IsUsableClothPoint(points[i]))
        {
            ErrorString("Cloth mesh cooking refused a point that is not finite or too far out.");
            return false;
        }
    }
    std::vector<uint32_t> triangles(size_t(desc.triangleCount) * 3);
    const uint8_t* triangleBytes = reinterpret_cast<const uint8_t*>(desc.triangles);
    for (uint32_t t = 0; t < desc.triangleCount; ++t)
    {
        std::memcpy(&triangles[size_t(t) * 3], triangleBytes + size_t(t) * desc.triangleStride, 3 * sizeof(uint32_t));
        // This must come before BuildConstraints, which uses the indices to address points
        // directly.
        for (int k = 0; k < 3; ++k)
            if (triangles[size_t(t) * 3 + k] >= desc.pointCount)
            {
                ErrorString("Cloth mesh cooking refused a triangle index past the points.");
                return false;
            }
    }
    std::vector<PhysicsClothEdge> stretch, bending;
    bool closed = false;
    PhysicsClothMesh::BuildConstraints(points, triangles, stretch, bending, closed);

    const uint64_t size = 6 * 4 + uint64_t(points.size()) * 12 + uint64_t(triangles.size()) * 4 +
                          (uint64_t(stretch.size()) + bending.size()) * 12;
    if (size > 0xFFFFFFFFu || !stream.Reserve(stream.GetWriteSize() + uint32_t(size)))
    {
        ErrorString("Cloth mesh cooking ran out of memory.");
        return false;
    }
    // Create reads these fields back in exactly this order, so a change here needs the same change
    // there and a new format version.
    stream.StoreDword(kCookedClothMeshTag);
    stream.StoreDword(kCookedClothMeshFormatVersion);
    // The top bit carries the closed state; Create separates it from the flags again.
    stream.StoreDword(desc.flags | (closed ? 1u : 0u) << 31);
    stream.StoreDword(uint32_t(points.size()));
    stream.StoreBuffer(points.data(), uint32_t(points.size() * sizeof(Vector3f)));
    stream.StoreDword(uint32_t(triangles.size() / 3));
    stream.StoreBuffer(triangles.data(), uint32_t(triangles.size() * sizeof(uint32_t)));
    stream.StoreDword(uint32_t(stretch.size()));
    stream.StoreBuffer(stretch.data(), uint32_t(stretch.size() * sizeof(PhysicsClothEdge)));
    stream.StoreDword(uint32_t(bending.size()));
    // With no bending pairs there is nothing to store, so the result of that last call is then
    // ignored.
    return stream.StoreBuffer(bending.data(), uint32_t(bending.size() * sizeof(PhysicsClothEdge))) || bending.empty();
}

std::unique_ptr<PhysicsClothMesh> PhysicsClothMesh::Create(CookingMemoryStream& stream)
{
    // The edge lists are copied as raw bytes, so padding or a new field would shift every entry
    // after the first.
    static_assert(sizeof(PhysicsClothEdge) == 12, "cooked edges are three 4-byte values");
    std::unique_ptr<PhysicsClothMesh> mesh(new PhysicsClothMesh());
    uint32_t header[4] = {};
    uint32_t count = 0;
    // The point count is limited here, before the resize below uses it.
    bool ok = ReadExactly(stream, header, sizeof(header)) && header[0] == kCookedClothMeshTag &&
              header[1] == kCookedClothMeshFormatVersion && header[3] > 0 && header[3] <= kPhysicsClothMaxParticles;
    if (ok)
    {
        mesh->m_Flags = header[2] & ~(1u << 31);
        mesh->m_Closed = (header[2] >> 31) != 0;
        mesh->m_Points.resize(header[3]);
        ok = ReadExactly(stream, mesh->m_Points.data(), uint64_t(header[3]) * sizeof(Vector3f)) &&
             std::all_of(mesh->m_Points.begin(), mesh->m_Points.end(), IsUsableClothPoint);
    }
    // Each list's count is checked against what is left in the stream before anything is sized
    // by it, so a hostile count cannot ask for gigabytes.
    const auto remaining = [&stream]() { return uint64_t(stream.GetWriteSize() - stream.GetReadPosition()); };
    // The assignment takes the result of the whole && expression, so ok turns false on a short
    // read or an excessive count, and the later lists are then skipped. The count is of triangles,
    // 12 bytes each, and is widened first so that the product cannot wrap.
    if (ok && (ok = ReadExactly(stream, &count, 4) && uint64_t(count) * 12 <= remaining()))
    {
        mesh->m_Triangles.resize(size_t(count) * 3);
        ok = ReadExactly(stream, mesh->m_Triangles.data(), uint64_t(count) * 12);
    }
    if (ok && (ok = ReadExactly(stream, &count, 4) && uint64_t(count) * 12 <= remaining()))
    {
        mesh->m_StretchEdges.resize(count);
        ok = ReadExactly(stream, mesh->m_StretchEdges.data(), uint64_t(count) * 12);
    }
    if (ok && (ok = ReadExactly(stream, &count, 4) && uint64_t(count) * 12 <= remaining()))
    {
        mesh->m_BendingPairs.resize(count);
        ok = ReadExactly(stream, mesh->m_BendingPairs.data(), uint64_t(count) * 12);
    }
    const uint32_t n = ok ? mesh->GetParticleCount() : 0;
    // At least one triangle is required, while both edge lists may be empty.
    ok = ok && !mesh->m_Triangles.empty() &&
         std::all_of(mesh->m_Triangles.begin(), mesh->m_Triangles.end(), [n](uint32_t i) { return i < n; });
    const auto validEdge = [n](const PhysicsClothEdge& e) {
        // A rest length of 0 is accepted, as two points may coincide; the isfinite test turns away
        // NaN and infinity.
        return e.a < n && e.b < n && std::isfinite(e.restLength) && e.restLength >= 0.0f;
    };
    ok = ok && std::all_of(mesh->m_StretchEdges.begin(), mesh->m_StretchEdges.end(), validEdge) &&
         std::all_of(mesh->m_BendingPairs.begin(), mesh->m_BendingPairs.end(), validEdge);
    // Returning null also frees the partly filled mesh. The stream's read position is not put
    // back.
    if (!ok)
    {
        ErrorString("Cloth mesh could not be read from its cooked stream.");
        return nullptr;
    }
    return mesh;
}
