// Skinning 32-byte vertices (position, normal, first UV set) with 1, 2 and 4 bones per vertex,
// 10^4 to 10^6 vertices, in vertices per second: the fast kernels, the generic ones (the probe
// forced off), a naive loop that blends whole Matrix4x4f values per vertex, and the memory roof,
// memcpy of the bytes a kernel reads and writes (32 in, 32 out, 4, 16 or 32 of influences).

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
// Each benchmark builds a SkinData, which holds the vertices, three influence tables, the bones
// and a SkinMeshInfo whose raw pointers lead into those vectors. The timed loops then either hand
// that info to DeformSkinnedMesh, blend the same data by hand or copy the same bytes, and Finish
// turns the iteration count into vertex and byte rates. Which kernels run is not part of the info:
// it is set through SetSkinningSSEProbeResult before the loop and set back to -1 after it. Sizes
// gives the four benchmarks the same cases, so their rows can be compared one to one.
const int kBoneCount = 24;

// Owns all the memory that info points to. A copy of this struct would carry pointers into the
// original's vectors, so it is built in place and passed by reference. input must stay declared
// before output, because the constructor sizes output from input.size() and members are
// initialised in declaration order.
struct SkinData
{
    std::vector<float> input;  // 8 floats a vertex
    std::vector<float> output; // the same layout
    std::vector<int32_t> influences1;
    std::vector<BoneInfluence2> influences2;
    std::vector<BoneInfluence> influences4;
    std::vector<Matrix4x4f> bones;
    SkinMeshInfo info;

    // Fills all three influence tables whatever bonesPerVertex is, since the naive loop takes its
    // bone indices from the four-bone table in every case.
    SkinData(int vertexCount, int bonesPerVertex)
        : input(static_cast<size_t>(vertexCount) * 8), output(input.size()), bones(kBoneCount)
    {
        for (int v = 0; v < vertexCount; ++v)
        {
            float* vertex = &input[static_cast<size_t>(v) * 8];
            // Positions repeat on a 100 × 100 grid: vertex 12345 gets x = 45 and y = 123 % 100 =
            // 23.
            vertex[0] = static_cast<float>(v % 100);
            vertex[1] = static_cast<float>(v / 100 % 100);
            vertex[2] = 0.5f;
            // The normal (0, 0.6, 0.8) has length 1, as 0.36 + 0.64 = 1.
            vertex[3] = 0.0f;
            vertex[4] = 0.6f;
            vertex[5] = 0.8f;
            vertex[6] = 0.25f;
            vertex[7] = 0.75f;
            // The bones go round by vertex and wrap at the end of the table: vertex 23 gets bone
            // 23 alone, bones 23 and 0, or bones 23, 0, 1 and 2. The weights of each table add up
            // to 1.
            const int bone = v % kBoneCount;
            influences1.push_back(bone);
            BoneInfluence2 two;
            two.weight[0] = 0.75f;
            two.weight[1] = 0.25f;
            two.boneIndex[0] = bone;
            two.boneIndex[1] = (bone + 1) % kBoneCount;
            influences2.push_back(two);
            BoneInfluence four;
            for (int i = 0; i < 4; ++i)
            {
                four.weight[i] = 0.25f;
                four.boneIndex[i] = (bone + i) % kBoneCount;
            }
            influences4.push_back(four);
        }
        for (int i = 0; i < kBoneCount; ++i)
        {
            // Bone i moves by (i, 0, 1) and scales x and y by cos(0.1 i). Bone 0 keeps full scale,
            // while the others shorten the normals, so the normalisation has real work to do.
            bones[static_cast<size_t>(i)].SetTranslate(Vector3f(static_cast<float>(i), 0, 1));
            bones[static_cast<size_t>(i)].Get(0, 0) = std::cos(0.1f * i);
            bones[static_cast<size_t>(i)].Get(1, 1) = std::cos(0.1f * i);
        }
        // The pointers below are taken only now that the tables are full: a later push_back could
        // move a vector's storage and leave info pointing at freed memory.
        info.rootMatrix.SetIdentity();
        info.boneWorldMatrices = bones.data();
        info.bonesPerVertex = bonesPerVertex;
        // The three tables have unrelated element types, so each branch is cast to const void* to
        // give the conditional one type. bonesPerVertex tells the reader of the pointer which
        // layout is behind it.
        info.influences = bonesPerVertex == 1   ? static_cast<const void*>(influences1.data())
                          : bonesPerVertex == 2 ? static_cast<const void*>(influences2.data())
                                                : static_cast<const void*>(influences4.data());
        info.boneCount = kBoneCount;
        info.inVertices = reinterpret_cast<const uint8_t*>(input.data());
        info.outVertices = reinterpret_cast<uint8_t*>(output.data());
        // Offsets are in bytes within the 32-byte vertex: the position takes 0 to 11, the normal
        // 12 to 23, and the 8 bytes from 24 are the UV pair that is copied as it is.
        info.inStride = info.outStride = 32;
        info.normalOffset = 12;
        info.copyOffset = 24;
        info.copySize = 8;
        info.skinNormals = true;
        info.vertexCount = vertexCount;
    }

    // Bytes of influence per vertex: one index, or a 4-byte weight and a 4-byte index for each
    // bone, so 2 × 8 = 16 and 4 × 8 = 32. BM_MemoryRoof copies this many bytes per vertex out of
    // info.influences, so the numbers must match the table types.
    size_t InfluenceBytes() const
    {
        return info.bonesPerVertex == 1 ? 4 : (info.bonesPerVertex == 2 ? 16 : 32);
    }
};

void Finish(benchmark::State& state, const SkinData& data)
{
    state.SetItemsProcessed(state.iterations() * data.info.vertexCount);
    // The 64 is 32 bytes read and 32 written per vertex. With two bones that makes 80 bytes, so
    // 10,000 vertices count as 800,000 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * data.info.vertexCount * static_cast<int64_t>(64 + data.InfluenceBytes()));
}

void BM_SkinFast(benchmark::State& state)
{
    SkinData data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Forced before the loop so that all iterations take the same path.
    SetSkinningSSEProbeResult(1);
    for (auto _ : state)
    {
        DeformSkinnedMesh(data.info);
        benchmark::ClobberMemory();
    }
    SetSkinningSSEProbeResult(-1);
    Finish(state, data);
}

void BM_SkinGeneric(benchmark::State& state)
{
    SkinData data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The data and the loop are those of BM_SkinFast; only this 0 differs.
    SetSkinningSSEProbeResult(0);
    for (auto _ : state)
    {
        DeformSkinnedMesh(data.info);
        benchmark::ClobberMemory();
    }
    SetSkinningSSEProbeResult(-1);
    Finish(state, data);
}

// Whole 4×4 matrices blended per vertex and a plain normalisation: what the kernels save.
void BM_SkinNaiveMatrixLoop(benchmark::State& state)
{
    SkinData data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int bonesPerVertex = data.info.bonesPerVertex;
    for (auto _ : state)
    {
        for (int v = 0; v < data.info.vertexCount; ++v)
        {
            const float* in = &data.input[static_cast<size_t>(v) * 8];
            float* out = &data.output[static_cast<size_t>(v) * 8];
            Matrix4x4f blended;
            // Indices come from the four-bone table for every bone count. This works because its
            // first entries equal those of the smaller tables; only the weights differ and are
            // chosen by count below. Vertex 23 with two bones blends bones 23 and 0 with 0.75 and
            // 0.25.
            const BoneInfluence& four = data.influences4[static_cast<size_t>(v)];
            const int count = bonesPerVertex == 4 ? 4 : bonesPerVertex;
            for (int e = 0; e < 16; ++e)
                blended[e] = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                const float weight = bonesPerVertex == 1 ? 1.0f
                                     : bonesPerVertex == 2 ? data.influences2[static_cast<size_t>(v)].weight[i]
                                                           : four.weight[i];
                const Matrix4x4f& bone = data.bones[static_cast<size_t>(four.boneIndex[i])];
                for (int e = 0; e < 16; ++e)
                    blended[e] += weight * bone[e];
            }
            // The root matrix is the identity in info, so leaving it out here does not change the
            // result.
            const Vector3f p = blended.MultiplyPoint3(Vector3f(in[0], in[1], in[2]));
            const Vector3f n = NormalizeVector3Safe(blended.MultiplyVector3(Vector3f(in[3], in[4], in[5])));
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            out[3] = n.x;
            out[4] = n.y;
            out[5] = n.z;
            out[6] = in[6];
            out[7] = in[7];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, data);
}

// The memory roof: the same bytes moved by memcpy.
void BM_MemoryRoof(benchmark::State& state)
{
    SkinData data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Allocated before the loop, so that only the copying is timed.
    std::vector<uint8_t> influenceCopy(data.InfluenceBytes() * static_cast<size_t>(data.info.vertexCount));
    for (auto _ : state)
    {
        std::memcpy(data.output.data(), data.input.data(), data.input.size() * sizeof(float));
        std::memcpy(influenceCopy.data(), data.info.influences, influenceCopy.size());
        benchmark::ClobberMemory();
    }
    Finish(state, data);
}

// The order of Args is the order in which the benchmarks read them: range(0) is the vertex count
// and range(1) the bones. A full run has 3 × 3 = 9 cases for each benchmark, a smoke run 3.
void Sizes(benchmark::internal::Benchmark* benchmark)
{
    // The smoke run in the sanitized test build only shows that every case still runs.
    const bool smoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
    for (int bones : {1, 2, 4})
    {
        for (int vertices : {10000, 100000, 1000000})
        {
            if (!smoke || vertices == 10000)
                benchmark->Args({vertices, bones});
        }
    }
    benchmark->ArgNames({"vertices", "bones"});
}
} // namespace

BENCHMARK(BM_SkinFast)->Apply(Sizes);
BENCHMARK(BM_SkinGeneric)->Apply(Sizes);
BENCHMARK(BM_SkinNaiveMatrixLoop)->Apply(Sizes);
BENCHMARK(BM_MemoryRoof)->Apply(Sizes);
BENCHMARK_MAIN();
