/*
 * Skins a vertex buffer one vertex at a time: OracleSkin blends a matrix per vertex from
 * info.skinMatrices, transforms the position, then the normal and tangent when asked, and copies
 * further bytes through. The skin matrices must already be in the record; OracleSkinMatrices
 * computes them from the root, bone and bind-pose matrices but does not store them there. Random
 * and RandomBoneMatrix supply input values. The sums are spelled out one operation at a time
 * because regrouping them would change the rounding.
 */
#include "Tests/Filters/Deformation/SkinningOracle.h"

#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Quaternion.h"

namespace skintest
{
namespace
{
// Element 4 * c + r is row r of column c, so the translation sits at 12 to 14.
struct Blended
{
    float m[16] = {};
};

Blended BlendVertex(const SkinMeshInfo& info, int vertex)
{
    Blended out;
    const Matrix4x4f* skin = info.skinMatrices;
    int bones = 0;
    int32_t index[4] = {};
    float weight[4] = {};
    // With one bone the influences are bare int32 indices without weights, so the matrix is copied
    // unscaled.
    if (info.bonesPerVertex == 1)
    {
        bones = 1;
        index[0] = static_cast<const int32_t*>(info.influences)[vertex];
        for (int e = 0; e < 16; ++e)
            out.m[e] = skin[index[0]][e];
        return out;
    }
    if (info.bonesPerVertex == 2)
    {
        const BoneInfluence2& f = static_cast<const BoneInfluence2*>(info.influences)[vertex];
        bones = 2;
        for (int i = 0; i < 2; ++i)
        {
            index[i] = f.boneIndex[i];
            weight[i] = f.weight[i];
        }
    }
    else
    {
        const BoneInfluence& f = static_cast<const BoneInfluence*>(info.influences)[vertex];
        bones = 4;
        for (int i = 0; i < 4; ++i)
        {
            index[i] = f.boneIndex[i];
            weight[i] = f.weight[i];
        }
    }
    for (int e = 0; e < 16; ++e)
    {
        // Weights are used as given, not renormalised: 0.75 and 0.25 over elements 2 and 6 give
        // 1.5 + 1.5 = 3.
        float sum = weight[0] * skin[index[0]][e];
        for (int i = 1; i < bones; ++i)
            sum = sum + weight[i] * skin[index[i]][e];
        out.m[e] = sum;
    }
    return out;
}

float ReciprocalSqrt(float q)
{
    int32_t bits;
    std::memcpy(&bits, &q, 4);
    // Halving the bits halves the exponent, and the subtraction negates it. For q = 1 the estimate
    // is about 0.966, and the step below brings it to about 0.998.
    bits = 0x5F3759DF - (bits >> 1);
    float r0;
    std::memcpy(&r0, &bits, 4);
    const float half = r0 * r0 * q * 0.5f;
    return r0 * (1.5f - half);
}

// Uses only the upper 3×3 of M, so translation has no effect. A zero vector gets a large but
// finite scale and stays zero.
void Direction(const Blended& M, const uint8_t* in, uint8_t* out)
{
    float d[3];
    std::memcpy(d, in, 12);
    float n[3];
    for (int r = 0; r < 3; ++r)
    {
        float v = M.m[r] * d[0];
        v = v + M.m[4 + r] * d[1];
        v = v + M.m[8 + r] * d[2];
        n[r] = v;
    }
    float q = n[0] * n[0];
    q = q + n[1] * n[1];
    q = q + n[2] * n[2];
    const float scale = ReciprocalSqrt(q);
    for (float& component : n)
        component = component * scale;
    std::memcpy(out, n, 12);
}
} // namespace

void OracleSkin(const SkinMeshInfo& info)
{
    // Any other bone count skips the loop and writes no vertices; BlendVertex itself would treat
    // it as four.
    const bool known = info.bonesPerVertex == 1 || info.bonesPerVertex == 2 || info.bonesPerVertex == 4;
    // This combination reads and writes the normal at byte 12, whatever info.normalOffset says.
    const bool fixedLayout = info.skinNormals && info.copyOffset == 24 && info.copySize == 8;
    const bool normals = info.skinNormals;
    const bool tangents = info.skinNormals && info.skinTangents;
    const int normalOffset = fixedLayout ? 12 : info.normalOffset;
    MinMaxBounds bounds;
    for (int v = 0; known && v < info.vertexCount; ++v)
    {
        const uint8_t* s = info.inVertices + static_cast<size_t>(v) * info.inStride;
        uint8_t* o = info.outVertices + static_cast<size_t>(v) * info.outStride;
        const Blended M = BlendVertex(info, v);
        float p[3];
        std::memcpy(p, s, 12);
        float position[3];
        for (int r = 0; r < 3; ++r)
        {
            float value = M.m[r] * p[0];
            value = value + M.m[4 + r] * p[1];
            value = value + M.m[8 + r] * p[2];
            position[r] = value + M.m[12 + r];
        }
        std::memcpy(o, position, 12);
        bounds.Encapsulate(Vector3f(position[0], position[1], position[2]));
        if (normals)
            Direction(M, s + normalOffset, o + normalOffset);
        if (tangents)
        {
            Direction(M, s + info.tangentOffset, o + info.tangentOffset);
            // The tangent's fourth float is carried over untouched; only its first three are a
            // direction.
            std::memcpy(o + info.tangentOffset + 12, s + info.tangentOffset + 12, 4);
        }
        if (info.copySize > 0)
            std::memcpy(o + info.copyOffset, s + info.copyOffset, static_cast<size_t>(info.copySize));
    }
    if (info.outBounds != nullptr)
        *info.outBounds = AABBFromMinMax(bounds);
}

std::vector<Matrix4x4f> OracleSkinMatrices(const SkinMeshInfo& info)
{
    std::vector<Matrix4x4f> out(static_cast<size_t>(info.boneCount));
    for (int i = 0; i < info.boneCount; ++i)
    {
        Matrix4x4f rootBone;
        // Root × bone is formed before the bind pose is applied; the other grouping could round
        // differently.
        MatrixProduct4x4(info.rootMatrix, info.boneWorldMatrices[i], rootBone);
        if (info.bindPoses != nullptr)
            MatrixProduct4x4(rootBone, info.bindPoses[i], out[static_cast<size_t>(i)]);
        else
            out[static_cast<size_t>(i)] = rootBone;
    }
    return out;
}

// Zero maps to itself, so the seed must not be zero.
uint32_t Random::Next()
{
    // xorshift32
    m_State ^= m_State << 13;
    m_State ^= m_State >> 17;
    m_State ^= m_State << 5;
    return m_State;
}

float Random::Range(float low, float high)
{
    // The low 24 bits convert to float exactly; 0 gives low.
    return low + (high - low) * static_cast<float>(Next() & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

Matrix4x4f RandomBoneMatrix(Random& random)
{
    // The last component is at least 0.2, so the length to normalise by cannot be zero.
    Quaternionf rotation(random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1), random.Range(0.2f, 1));
    rotation = NormalizeQuaternion(rotation);
    Matrix4x4f matrix;
    matrix.SetTRS(Vector3f(random.Range(-3, 3), random.Range(-3, 3), random.Range(-3, 3)), rotation,
                  Vector3f(random.Range(0.5f, 2), random.Range(0.5f, 2), random.Range(0.5f, 2)));
    return matrix;
}
} // namespace skintest
