// The fast kernels: 32-byte vertices only, four-wide. The blended matrix is formed column by
// column with the weights in the generic kernels' order, and the position as
// ((column 0 x + column 1 y) + column 2 z) + column 3, so positions come out bit for bit as the
// generic kernels give them. Each kernel runs one of two equal loops: with source, output and
// skin matrices on 16-byte boundaries, aligned loads and non-temporal stores into the (usually
// mapped, write-combined) device buffer; otherwise unaligned moves throughout. The fourth float of
// the position and of the normal is never stored: each output vertex is two whole 16-byte halves.

#include <xmmintrin.h>

#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
struct Columns
{
    __m128 c[4];
};

template<bool kAligned>
inline __m128 LoadColumn(const float* p)
{
    return kAligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}

template<bool kAligned>
inline void LoadMatrix(const Matrix4x4f& m, Columns& out)
{
    const float* p = m.GetPtr();
    for (int c = 0; c < 4; ++c)
        out.c[c] = LoadColumn<kAligned>(p + 4 * c);
}

template<bool kAligned>
inline void Blend(const Matrix4x4f* skin, const int32_t& index, Columns& out)
{
    LoadMatrix<kAligned>(skin[index], out);
}

template<bool kAligned>
inline void Blend(const Matrix4x4f* skin, const BoneInfluence2& f, Columns& out)
{
    Columns a, b;
    LoadMatrix<kAligned>(skin[f.boneIndex[0]], a);
    LoadMatrix<kAligned>(skin[f.boneIndex[1]], b);
    const __m128 w0 = _mm_set1_ps(f.weight[0]);
    const __m128 w1 = _mm_set1_ps(f.weight[1]);
    // All four columns take both weights: the translation blends like the rest.
    for (int c = 0; c < 4; ++c)
        out.c[c] = _mm_add_ps(_mm_mul_ps(w0, a.c[c]), _mm_mul_ps(w1, b.c[c]));
}

template<bool kAligned>
inline void Blend(const Matrix4x4f* skin, const BoneInfluence& f, Columns& out)
{
    Columns m[4];
    for (int i = 0; i < 4; ++i)
        LoadMatrix<kAligned>(skin[f.boneIndex[i]], m[i]);
    __m128 w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = _mm_set1_ps(f.weight[i]);
    for (int c = 0; c < 4; ++c)
    {
        __m128 sum = _mm_add_ps(_mm_mul_ps(w[0], m[0].c[c]), _mm_mul_ps(w[1], m[1].c[c]));
        sum = _mm_add_ps(sum, _mm_mul_ps(w[2], m[2].c[c]));
        out.c[c] = _mm_add_ps(sum, _mm_mul_ps(w[3], m[3].c[c]));
    }
}

inline __m128 Broadcast(__m128 v, int lane)
{
    switch (lane)
    {
    case 0:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    default:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    }
}

inline __m128 TransformPoint(const Columns& M, __m128 p)
{
    __m128 r = _mm_add_ps(_mm_mul_ps(M.c[0], Broadcast(p, 0)), _mm_mul_ps(M.c[1], Broadcast(p, 1)));
    r = _mm_add_ps(r, _mm_mul_ps(M.c[2], Broadcast(p, 2)));
    return _mm_add_ps(r, M.c[3]);
}

// Columns 0 to 2 times the normal, scaled by the approximate reciprocal of its length. A zero
// normal has no length to divide by: it stays zero, as it does in the generic kernels.
inline __m128 TransformNormal(const Columns& M, __m128 n)
{
    __m128 r = _mm_add_ps(_mm_mul_ps(M.c[0], Broadcast(n, 0)), _mm_mul_ps(M.c[1], Broadcast(n, 1)));
    r = _mm_add_ps(r, _mm_mul_ps(M.c[2], Broadcast(n, 2)));
    const __m128 squares = _mm_mul_ps(r, r);
    __m128 q = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
    q = _mm_add_ss(q, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
    q = _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 scale = _mm_rcp_ps(_mm_sqrt_ps(q));
    const __m128 nonZero = _mm_cmpgt_ps(q, _mm_setzero_ps());
    return _mm_and_ps(_mm_mul_ps(r, scale), nonZero);
}

const int kPrefetchDistance = 8 * 32;

template<int kBones, bool kNormals, bool kAligned>
void SkinLoop(const uint8_t* s, uint8_t* o, int count, const void* influences, const Matrix4x4f* skin)
{
    typedef typename SkinInfluence<kBones>::Type InfluenceType;
    const InfluenceType* f = static_cast<const InfluenceType*>(influences);
    Columns M;
    for (int v = 0; v < count; ++v, s += 32, o += 32, ++f)
    {
        if (kAligned)
            _mm_prefetch(reinterpret_cast<const char*>(s) + kPrefetchDistance, _MM_HINT_NTA);
        Blend<kAligned>(skin, *f, M);
        const float* source = reinterpret_cast<const float*>(s);
        float* out = reinterpret_cast<float*>(o);
        const __m128 source0 = kAligned ? _mm_load_ps(source) : _mm_loadu_ps(source);
        const __m128 source1 = kAligned ? _mm_load_ps(source + 4) : _mm_loadu_ps(source + 4);
        const __m128 position = TransformPoint(M, source0);
        // The vertex is assembled in registers and written as two 16-byte halves: a store that
        // overlaps a non-temporal one would flush the write-combining buffer every vertex.
        __m128 half0;
        __m128 half1;
        if (kNormals)
        {
            const __m128 normal = TransformNormal(M, _mm_loadu_ps(source + 3));
            // (px, py, pz, nx) and (ny, nz, bytes 24 to 31 unchanged).
            const __m128 zx = _mm_shuffle_ps(position, normal, _MM_SHUFFLE(0, 0, 2, 2));
            half0 = _mm_shuffle_ps(position, zx, _MM_SHUFFLE(2, 0, 1, 0));
            half1 = _mm_shuffle_ps(normal, source1, _MM_SHUFFLE(3, 2, 2, 1));
        }
        else
        {
            // (px, py, pz, bytes 12 to 15 unchanged) and bytes 16 to 31 unchanged.
            const __m128 zw = _mm_shuffle_ps(position, source0, _MM_SHUFFLE(3, 3, 2, 2));
            half0 = _mm_shuffle_ps(position, zw, _MM_SHUFFLE(2, 0, 1, 0));
            half1 = source1;
        }
        if (kAligned)
        {
            _mm_stream_ps(out, half0);
            _mm_stream_ps(out + 4, half1);
        }
        else
        {
            _mm_storeu_ps(out, half0);
            _mm_storeu_ps(out + 4, half1);
        }
    }
    // Non-temporal stores are weakly ordered: make them visible before the job counts as done.
    if (kAligned)
        _mm_sfence();
}

bool IsAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

template<int kBones, bool kNormals>
void SkinVerticesFast(const SkinMeshInfo& info)
{
    if (IsAligned16(info.inVertices) && IsAligned16(info.outVertices) && IsAligned16(info.skinMatrices))
        SkinLoop<kBones, kNormals, true>(info.inVertices, info.outVertices, info.vertexCount, info.influences,
                                         info.skinMatrices);
    else
        SkinLoop<kBones, kNormals, false>(info.inVertices, info.outVertices, info.vertexCount, info.influences,
                                          info.skinMatrices);
}

template<bool kNormals>
void SkinVerticesFastForBones(const SkinMeshInfo& info)
{
    switch (info.bonesPerVertex)
    {
    case 1:
        SkinVerticesFast<1, kNormals>(info);
        break;
    case 2:
        SkinVerticesFast<2, kNormals>(info);
        break;
    default:
        SkinVerticesFast<4, kNormals>(info);
        break;
    }
}
} // namespace

void DeformSkinnedMeshSSE(const SkinMeshInfo& info)
{
    const bool fastBones = info.bonesPerVertex == 1 || info.bonesPerVertex == 2 || info.bonesPerVertex == 4;
    if (info.outBounds == nullptr && fastBones && info.inStride == 32 && info.outStride == 32)
    {
        if (!info.skinNormals && !info.skinTangents && info.copyOffset == 12 && info.copySize == 20)
        {
            SkinVerticesFastForBones<false>(info);
            return;
        }
        if (info.skinNormals && !info.skinTangents && info.copyOffset == 24 && info.copySize == 8 &&
            info.normalOffset == 12)
        {
            SkinVerticesFastForBones<true>(info);
            return;
        }
    }
    DeformSkinnedMeshGeneric(info);
}
