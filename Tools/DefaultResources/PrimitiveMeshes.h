#pragma once

// The meshes of the five primitives `CreatePrimitive` makes, as the built-in resources file holds
// them, each centred on its origin: the sphere of radius 0.5; the capsule of radius 0.5 and height
// 2 along y (half spheres centred at y = ±0.5); the cylinder of radius 0.5 from y = -1 to 1 with
// flat caps; the cube of side 1; the plane of 10 × 10 in x and z, facing +y, in 10 × 10 cells.
// Every triangle shows its front outwards (clockwise seen from outside, as the engine culls), every
// vertex has its outward normal and texture coordinates in 0..1. Their colliders take their size
// from these bounds.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Mesh;

enum PrimitiveMeshShape
{
    kPrimitiveMeshSphere = 0,
    kPrimitiveMeshCapsule = 1,
    kPrimitiveMeshCylinder = 2,
    kPrimitiveMeshCube = 3,
    kPrimitiveMeshPlane = 4,
    kPrimitiveMeshShapeCount = 5,
};

struct PrimitiveMeshData
{
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uv;
    std::vector<uint16_t> indices; // triangle list
};

struct DefaultPrimitiveMesh
{
    PrimitiveMeshShape shape;
    const char* resourceName; // the row of the built-in resource table
    int32_t localID;
    const char* meshName;
};

// One entry per shape, in shape order.
const std::vector<DefaultPrimitiveMesh>& GetDefaultPrimitiveMeshes();

PrimitiveMeshData BuildPrimitiveMeshData(PrimitiveMeshShape shape);
// Fills the mesh with the shape's data; false when the mesh refuses it.
bool FillPrimitiveMesh(Mesh& mesh, PrimitiveMeshShape shape);
