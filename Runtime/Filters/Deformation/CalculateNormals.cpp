/*
 * Uses outNormals as the accumulator and then normalises it in place. It must hold vertexCount
 * entries and not overlap positions, which are still read while sums are written.
 */
#include "Runtime/Filters/Deformation/CalculateNormals.h"

void CalculateNormals(const Vector3f* positions, const uint32_t* triangles, int vertexCount, int triangleCount,
                      Vector3f* outNormals)
{
    for (int i = 0; i < vertexCount; ++i)
        outNormals[i] = Vector3f(0.0f, 0.0f, 0.0f);
    for (int t = 0; t < triangleCount; ++t)
    {
        const uint32_t a = triangles[3 * t];
        const uint32_t b = triangles[3 * t + 1];
        const uint32_t c = triangles[3 * t + 2];
        // Winding sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), whose length is
        // twice the triangle's area.
        const Vector3f face = Cross(positions[b] - positions[a], positions[c] - positions[a]);
        outNormals[a] += face;
        outNormals[b] += face;
        outNormals[c] += face;
    }
    for (int i = 0; i < vertexCount; ++i)
        outNormals[i] = NormalizeVector3Safe(outNormals[i]);
}
