#include "Tools/DefaultResources/PrimitiveMeshes.h"

#include <cmath>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
const float kPi = 3.14159265358979f;
// Around the y axis, and from pole to pole.
const int kPrimitiveSegments = 24;
const int kPrimitiveRings = 16;

// A point of a lathe's profile: its distance from the y axis, its height, the profile's outward
// normal (its part away from the axis and its y part) and the texture's v.
struct ProfilePoint
{
    float radius;
    float y;
    float normalRadius;
    float normalY;
    float v;
};

// Adds the triangle, turned so that its front faces the way its vertices' normals point: the
// engine draws clockwise triangles (seen from the viewer) as front faces, which for (a, b, c)
// means (b - a) × (c - a) points along the outward normal. Triangles without area (at a pole or
// the centre of a cap) are left out.
void AddOrientedTriangle(PrimitiveMeshData& data, uint16_t a, uint16_t b, uint16_t c)
{
    const Vector3f& pa = data.vertices[a];
    const Vector3f cross = Cross(data.vertices[b] - pa, data.vertices[c] - pa);
    if (SqrMagnitude(cross) < 1e-12f)
        return;
    const Vector3f normal = data.normals[a] + data.normals[b] + data.normals[c];
    if (Dot(cross, normal) >= 0.0f)
    {
        data.indices.insert(data.indices.end(), {a, b, c});
        return;
    }
    data.indices.insert(data.indices.end(), {a, c, b});
}

// Turns the profile around the y axis in kPrimitiveSegments steps (the seam is doubled so that u
// runs from 0 to 1) and joins neighbouring rings.
void AddLathe(PrimitiveMeshData& data, const std::vector<ProfilePoint>& profile)
{
    const uint16_t first = static_cast<uint16_t>(data.vertices.size());
    const int columns = kPrimitiveSegments + 1;
    for (const ProfilePoint& point : profile)
    {
        for (int s = 0; s < columns; ++s)
        {
            const float angle = 2.0f * kPi * static_cast<float>(s % kPrimitiveSegments) / kPrimitiveSegments;
            const float c = std::cos(angle);
            const float n = std::sin(angle);
            data.vertices.push_back(Vector3f(point.radius * c, point.y, point.radius * n));
            data.normals.push_back(NormalizeVector3Safe(Vector3f(point.normalRadius * c, point.normalY, point.normalRadius * n)));
            data.uv.push_back(Vector2f(static_cast<float>(s) / kPrimitiveSegments, point.v));
        }
    }
    for (size_t ring = 0; ring + 1 < profile.size(); ++ring)
    {
        for (int s = 0; s < kPrimitiveSegments; ++s)
        {
            const uint16_t a = static_cast<uint16_t>(first + ring * columns + s);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + columns);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            AddOrientedTriangle(data, a, b, d);
            AddOrientedTriangle(data, a, d, c);
        }
    }
}

// A half sphere of radius 0.5 around height centerY, from latitude `from` to `to` (radians,
// -pi/2 at the bottom pole), with v mapped from the whole shape's height range.
void AppendSphereProfile(std::vector<ProfilePoint>& profile, float centerY, float from, float to, int steps,
                         float bottom, float height)
{
    for (int i = 0; i <= steps; ++i)
    {
        const float latitude = from + (to - from) * static_cast<float>(i) / steps;
        const float c = std::cos(latitude);
        const float s = std::sin(latitude);
        const float y = centerY + 0.5f * s;
        profile.push_back({0.5f * c, y, c, s, (y - bottom) / height});
    }
}

PrimitiveMeshData BuildSphere()
{
    PrimitiveMeshData data;
    std::vector<ProfilePoint> profile;
    AppendSphereProfile(profile, 0.0f, -0.5f * kPi, 0.5f * kPi, kPrimitiveRings, -0.5f, 1.0f);
    AddLathe(data, profile);
    return data;
}

PrimitiveMeshData BuildCapsule()
{
    PrimitiveMeshData data;
    std::vector<ProfilePoint> profile;
    AppendSphereProfile(profile, -0.5f, -0.5f * kPi, 0.0f, kPrimitiveRings / 2, -1.0f, 2.0f);
    AppendSphereProfile(profile, 0.5f, 0.0f, 0.5f * kPi, kPrimitiveRings / 2, -1.0f, 2.0f);
    AddLathe(data, profile);
    return data;
}

PrimitiveMeshData BuildCylinder()
{
    PrimitiveMeshData data;
    // Caps and side apart, so that the rim has the normals of both.
    AddLathe(data, {{0.0f, -1.0f, 0.0f, -1.0f, 0.0f}, {0.5f, -1.0f, 0.0f, -1.0f, 0.0f}});
    AddLathe(data, {{0.5f, -1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f, 1.0f}});
    AddLathe(data, {{0.5f, 1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}});
    return data;
}

PrimitiveMeshData BuildCube()
{
    PrimitiveMeshData data;
    const Vector3f normals[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    for (const Vector3f& normal : normals)
    {
        // Two axes across the face.
        const Vector3f u = normal.x != 0 ? Vector3f(0, 1, 0) : normal.y != 0 ? Vector3f(0, 0, 1) : Vector3f(1, 0, 0);
        const Vector3f v = Cross(normal, u);
        const uint16_t first = static_cast<uint16_t>(data.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const float* corner : corners)
        {
            data.vertices.push_back((normal + u * corner[0] + v * corner[1]) * 0.5f);
            data.normals.push_back(normal);
            data.uv.push_back(Vector2f((corner[0] + 1) * 0.5f, (corner[1] + 1) * 0.5f));
        }
        AddOrientedTriangle(data, first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2));
        AddOrientedTriangle(data, first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3));
    }
    return data;
}

PrimitiveMeshData BuildPlane()
{
    PrimitiveMeshData data;
    const int cells = 10;
    for (int row = 0; row <= cells; ++row)
    {
        for (int column = 0; column <= cells; ++column)
        {
            const float u = static_cast<float>(column) / cells;
            const float v = static_cast<float>(row) / cells;
            data.vertices.push_back(Vector3f(10.0f * u - 5.0f, 0.0f, 10.0f * v - 5.0f));
            data.normals.push_back(Vector3f(0, 1, 0));
            data.uv.push_back(Vector2f(u, v));
        }
    }
    for (int row = 0; row < cells; ++row)
    {
        for (int column = 0; column < cells; ++column)
        {
            const uint16_t a = static_cast<uint16_t>(row * (cells + 1) + column);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + cells + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            AddOrientedTriangle(data, a, b, d);
            AddOrientedTriangle(data, a, d, c);
        }
    }
    return data;
}
} // namespace

const std::vector<DefaultPrimitiveMesh>& GetDefaultPrimitiveMeshes()
{
    static const std::vector<DefaultPrimitiveMesh> meshes = {
        {kPrimitiveMeshSphere, "New-Sphere.fbx", 10207, "Sphere"},
        {kPrimitiveMeshCapsule, "New-Capsule.fbx", 10208, "Capsule"},
        {kPrimitiveMeshCylinder, "New-Cylinder.fbx", 10206, "Cylinder"},
        {kPrimitiveMeshCube, "Cube.fbx", 10202, "Cube"},
        {kPrimitiveMeshPlane, "New-Plane.fbx", 10209, "Plane"},
    };
    return meshes;
}

PrimitiveMeshData BuildPrimitiveMeshData(PrimitiveMeshShape shape)
{
    switch (shape)
    {
    case kPrimitiveMeshSphere:
        return BuildSphere();
    case kPrimitiveMeshCapsule:
        return BuildCapsule();
    case kPrimitiveMeshCylinder:
        return BuildCylinder();
    case kPrimitiveMeshCube:
        return BuildCube();
    case kPrimitiveMeshPlane:
        return BuildPlane();
    default:
        return PrimitiveMeshData();
    }
}

bool FillPrimitiveMesh(Mesh& mesh, PrimitiveMeshShape shape)
{
    const PrimitiveMeshData data = BuildPrimitiveMeshData(shape);
    const int count = static_cast<int>(data.vertices.size());
    if (count == 0 || !mesh.SetVertices(data.vertices.data(), count) || !mesh.SetNormals(data.normals.data(), count) ||
        !mesh.SetUV(data.uv.data(), count) ||
        !mesh.SetTriangles16(data.indices.data(), static_cast<unsigned>(data.indices.size()), 0, false))
        return false;
    mesh.RecalculateBounds();
    return true;
}
