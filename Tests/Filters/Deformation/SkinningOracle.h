#pragma once

// A plain scalar model of the skinning kernels, written from their definition and nothing else:
// one vertex at a time, weights blended left to right, the point as ((m0 x + m4 y) + m8 z) + m12,
// directions renormalised with the integer reciprocal-square-root estimate and one Newton step.
// The kernels must match it byte for byte (the fast normals within a tolerance).

#include <cstdint>
#include <vector>

#include "Runtime/Filters/Deformation/SkinMeshInfo.h"

namespace skintest
{
// Deforms like the generic kernel the record selects, using info.skinMatrices as given; writes
// the box into info.outBounds when set.
void OracleSkin(const SkinMeshInfo& info);

// The skin matrices root × bone × bind pose, as DeformSkinnedMesh forms them.
std::vector<Matrix4x4f> OracleSkinMatrices(const SkinMeshInfo& info);

// Fixed-seed generator for inputs.
class Random
{
public:
    explicit Random(uint32_t seed) : m_State(seed) {}
    uint32_t Next();
    float Range(float low, float high);
    int Index(int count) { return static_cast<int>(Next() % static_cast<uint32_t>(count)); }

private:
    uint32_t m_State;
};

// A bone matrix with rotation, some scale and a translation.
Matrix4x4f RandomBoneMatrix(Random& random);
} // namespace skintest
