#pragma once

// Per-vertex normals from triangles: each triangle adds its unnormalised face vector (so larger
// faces weigh more) to its three vertices, then each sum is normalised. A vertex no triangle uses
// gets the zero vector. Triangle indices must be below vertexCount.

#include <cstdint>

#include "Runtime/Math/Vector3.h"

void CalculateNormals(const Vector3f* positions, const uint32_t* triangles, int vertexCount, int triangleCount,
                      Vector3f* outNormals);
