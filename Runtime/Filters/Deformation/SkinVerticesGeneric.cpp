// The generic kernels: any stride and any offsets, 1, 2 or 4 bones, with and without bounds. The
// arithmetic order is fixed (weights blended left to right, then ((m0 x + m4 y) + m8 z) + m12)
// and the folder is built with floating-point contraction off, so every kernel gives the same
// bits as the fast position kernels and as a plain scalar loop written in the same order.

#include <cstring>

#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"

// Always inlined: a blended matrix that leaves registers costs more than the blend itself.
#define SKIN_INLINE inline __attribute__((always_inline))

namespace
{
// The upper three rows of a blended matrix, in the column-major element order of Matrix4x4f.
struct BlendedMatrix
{
    float m[16];
};

// Calls f with each element index of the upper three rows. Spelled out, so every index is a
// constant and the blended matrix lives in registers rather than in memory.
template<class Function>
SKIN_INLINE void ForUpperRows(Function f)
{
    f(0), f(1), f(2), f(4), f(5), f(6), f(8), f(9), f(10), f(12), f(13), f(14);
}

enum LayoutKind
{
    kFixedNormalTangent, // normal at 12, words 24 and 28 copied, tangent at tangentOffset
    kFixedNormal,        // normal at 12, words 24 and 28 copied
    kGeneralNormalTangent,
    kGeneralNormal,
    kPositionOnly
};

SKIN_INLINE void Blend(const Matrix4x4f* skin, const int32_t& index, BlendedMatrix& out)
{
    const float* a = skin[index].GetPtr();
    ForUpperRows([&](int e) { out.m[e] = a[e]; });
}

SKIN_INLINE void Blend(const Matrix4x4f* skin, const BoneInfluence2& f, BlendedMatrix& out)
{
    const float* a = skin[f.boneIndex[0]].GetPtr();
    const float* b = skin[f.boneIndex[1]].GetPtr();
    const float w0 = f.weight[0], w1 = f.weight[1];
    ForUpperRows([&](int e) { out.m[e] = w0 * a[e] + w1 * b[e]; });
}

SKIN_INLINE void Blend(const Matrix4x4f* skin, const BoneInfluence& f, BlendedMatrix& out)
{
    const float* a = skin[f.boneIndex[0]].GetPtr();
    const float* b = skin[f.boneIndex[1]].GetPtr();
    const float* c = skin[f.boneIndex[2]].GetPtr();
    const float* d = skin[f.boneIndex[3]].GetPtr();
    const float w0 = f.weight[0], w1 = f.weight[1], w2 = f.weight[2], w3 = f.weight[3];
    ForUpperRows([&](int e) { out.m[e] = w0 * a[e] + w1 * b[e] + w2 * c[e] + w3 * d[e]; });
}

SKIN_INLINE void TransformPoint(const BlendedMatrix& M, const float* p, float* out)
{
    const float x = p[0], y = p[1], z = p[2];
    out[0] = M.m[0] * x + M.m[4] * y + M.m[8] * z + M.m[12];
    out[1] = M.m[1] * x + M.m[5] * y + M.m[9] * z + M.m[13];
    out[2] = M.m[2] * x + M.m[6] * y + M.m[10] * z + M.m[14];
}

// The reciprocal square root by the integer estimate and one Newton step: no square root, no
// division. q = 0 gives a large finite r, so a zero vector stays zero.
inline float FastReciprocalSqrt(float q)
{
    int32_t bits;
    std::memcpy(&bits, &q, 4);
    bits = 0x5F3759DF - (bits >> 1);
    float r0;
    std::memcpy(&r0, &bits, 4);
    return r0 * (1.5f - r0 * r0 * q * 0.5f);
}

// Upper 3x3 times the direction at `in`, renormalised, written at `out`. The read is finished
// before the write, so in and out may be the same bytes.
SKIN_INLINE void TransformDirection(const BlendedMatrix& M, const uint8_t* in, uint8_t* out)
{
    float d[3];
    std::memcpy(d, in, 12);
    float n[3];
    n[0] = M.m[0] * d[0] + M.m[4] * d[1] + M.m[8] * d[2];
    n[1] = M.m[1] * d[0] + M.m[5] * d[1] + M.m[9] * d[2];
    n[2] = M.m[2] * d[0] + M.m[6] * d[1] + M.m[10] * d[2];
    const float q = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const float r = FastReciprocalSqrt(q);
    n[0] *= r;
    n[1] *= r;
    n[2] *= r;
    std::memcpy(out, n, 12);
}

template<int kBones, LayoutKind kKind, bool kBounds>
void SkinVertices(const SkinMeshInfo& info, MinMaxBounds* bounds)
{
    typedef typename SkinInfluence<kBones>::Type InfluenceType;
    const InfluenceType* influence = static_cast<const InfluenceType*>(info.influences);
    const uint8_t* s = info.inVertices;
    uint8_t* o = info.outVertices;
    const Matrix4x4f* skin = info.skinMatrices;
    const bool fixed = kKind == kFixedNormalTangent || kKind == kFixedNormal;
    const bool normal = kKind != kPositionOnly;
    const bool tangent = kKind == kFixedNormalTangent || kKind == kGeneralNormalTangent;
    const int normalOffset = fixed ? 12 : info.normalOffset;
    const int copyOffset = fixed ? 24 : info.copyOffset;
    const int copySize = fixed ? 8 : (info.copySize > 0 ? info.copySize & ~3 : 0);
    const int tangentOffset = info.tangentOffset;

    BlendedMatrix M;
    for (int v = 0; v < info.vertexCount; ++v, s += info.inStride, o += info.outStride, ++influence)
    {
        Blend(skin, *influence, M);
        float p[3];
        std::memcpy(p, s, 12);
        float position[3];
        TransformPoint(M, p, position);
        std::memcpy(o, position, 12);
        if (kBounds)
        {
            const Vector3f point(position[0], position[1], position[2]);
            bounds->m_Min = Min(bounds->m_Min, point);
            bounds->m_Max = Max(bounds->m_Max, point);
        }
        if (normal)
            TransformDirection(M, s + normalOffset, o + normalOffset);
        if (tangent)
        {
            TransformDirection(M, s + tangentOffset, o + tangentOffset);
            std::memcpy(o + tangentOffset + 12, s + tangentOffset + 12, 4);
        }
        if (copySize > 0)
            std::memcpy(o + copyOffset, s + copyOffset, static_cast<size_t>(copySize));
    }
}

typedef void (*KernelFunction)(const SkinMeshInfo& info, MinMaxBounds* bounds);

template<LayoutKind kKind>
KernelFunction ChooseKernel(int bonesPerVertex, bool withBounds)
{
    switch (bonesPerVertex)
    {
    case 1:
        return withBounds ? &SkinVertices<1, kKind, true> : &SkinVertices<1, kKind, false>;
    case 2:
        return withBounds ? &SkinVertices<2, kKind, true> : &SkinVertices<2, kKind, false>;
    case 4:
        return withBounds ? &SkinVertices<4, kKind, true> : &SkinVertices<4, kKind, false>;
    default:
        return nullptr;
    }
}
} // namespace

void DeformSkinnedMeshGeneric(const SkinMeshInfo& info)
{
    MinMaxBounds bounds;
    const bool withBounds = info.outBounds != nullptr;
    KernelFunction kernel;
    if (info.skinNormals && info.copyOffset == 24 && info.copySize == 8)
        kernel = info.skinTangents ? ChooseKernel<kFixedNormalTangent>(info.bonesPerVertex, withBounds)
                                   : ChooseKernel<kFixedNormal>(info.bonesPerVertex, withBounds);
    else if (info.skinNormals && info.skinTangents)
        kernel = ChooseKernel<kGeneralNormalTangent>(info.bonesPerVertex, withBounds);
    else if (info.skinNormals)
        kernel = ChooseKernel<kGeneralNormal>(info.bonesPerVertex, withBounds);
    else
        kernel = ChooseKernel<kPositionOnly>(info.bonesPerVertex, withBounds);
    if (kernel != nullptr)
        kernel(info, &bounds);
    if (withBounds)
        *info.outBounds = AABBFromMinMax(bounds);
}

#undef SKIN_INLINE
