#pragma once

// The processor-side vertex deformation: one SkinMeshInfo in, deformed vertices (and on request
// their bounds) out. DeformSkinnedMesh forms the skin matrices once per bone, then hands the
// record to the fast dispatcher when the processor has SSE, else to the generic one; each picks
// one kernel of a family specialised by bone count, channel layout and bounds, so no inner loop
// tests anything per vertex.
//
// Re-entrant: any number of calls may run at once on different threads as long as each has its
// own output and bounds. The only shared state is the cached processor probe.

#include <cstdint>

#include "Runtime/Filters/Deformation/SkinMeshInfo.h"

struct BoneInfluence;
struct BoneInfluence2;

// The per-vertex entry of SkinMeshInfo::influences for 1, 2 or 4 bones per vertex.
template<int kBones>
struct SkinInfluence;
template<>
struct SkinInfluence<1>
{
    typedef int32_t Type;
};
template<>
struct SkinInfluence<2>
{
    typedef BoneInfluence2 Type;
};
template<>
struct SkinInfluence<4>
{
    typedef BoneInfluence Type;
};

// Deforms info.vertexCount vertices. Every bone index of the influences must be below
// info.boneCount (CheckBoneIndices tells).
void DeformSkinnedMesh(SkinMeshInfo info);

// CPUID leaf 0 for the highest leaf, then leaf 1's EDX bit 25 (SSE).
bool CPUHasSSE();

// The cached probe result DeformSkinnedMesh dispatches on: -1 probes again at the next call, 0
// takes the generic kernels, 1 the fast ones. Every x86-64 processor has SSE, so tests and
// benchmarks set 0 to reach the generic dispatcher at all.
void SetSkinningSSEProbeResult(int result);
int GetSkinningSSEProbeResult();

// The dispatchers, for callers that formed info.skinMatrices themselves. The fast one takes a
// fast kernel only for 32-byte vertices without bounds in one of its two layouts and hands every
// other record to the generic one.
void DeformSkinnedMeshSSE(const SkinMeshInfo& info);
void DeformSkinnedMeshGeneric(const SkinMeshInfo& info);

// True when every bone index the layout of bonesPerVertex (1, 2 or 4) reads for vertexCount
// entries lies in [0, boneCount). An O(vertices) scan: callers make it once per mesh change,
// never per deformation.
bool CheckBoneIndices(const void* influences, int bonesPerVertex, int vertexCount, int boneCount);
