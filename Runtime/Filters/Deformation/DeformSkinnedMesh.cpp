/*
 * Builds one skin matrix per bone from the root matrix, the bone's world matrix and, if given, its
 * bind pose, then passes the job to the SSE or the generic kernel. The job record is taken by
 * value, so the scratch pointer set in it never reaches the caller. Bone indices are not checked
 * on this path; CheckBoneIndices is the separate test for them.
 */
#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"

#include <cpuid.h>
#include <cstdlib>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
// -1 until probed. Written without a lock: every thread that probes stores the same answer.
int s_SSEProbeResult = -1;

// Up to 31 bones the skin matrices live on the stack; 2000 bytes, not 2048, so 32 bones already
// go to the heap.
const size_t kStackScratchBytes = 2000;
const int kStackScratchMatrices = static_cast<int>(kStackScratchBytes / sizeof(Matrix4x4f));

// Stops at the first index outside 0 to boneCount - 1: with 4 bones, 3 passes while 4 and -1 fail.
// Weights are not looked at, so even an unused slot needs a valid index. The indicesOf function
// lets one loop serve all three layouts.
template<class Entry>
bool EntriesInRange(const Entry* entries, int entryCount, int indicesPerEntry, int boneCount,
                    const int32_t* (*indicesOf)(const Entry&))
{
    for (int v = 0; v < entryCount; ++v)
    {
        const int32_t* indices = indicesOf(entries[v]);
        for (int i = 0; i < indicesPerEntry; ++i)
        {
            if (indices[i] < 0 || indices[i] >= boneCount)
                return false;
        }
    }
    return true;
}

const int32_t* IndicesOfSingle(const int32_t& entry)
{
    return &entry;
}
const int32_t* IndicesOfTwo(const BoneInfluence2& entry)
{
    return entry.boneIndex;
}
const int32_t* IndicesOfFour(const BoneInfluence& entry)
{
    return entry.boneIndex;
}
} // namespace

// CPUID leaf 0 reports the highest leaf in eax, so leaf 1 is read only if it exists. Bit 25 of its
// edx is the SSE flag.
bool CPUHasSSE()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax < 1)
        return false;
    __cpuid(1, eax, ebx, ecx, edx);
    return (edx & (1u << 25)) != 0;
}

// 0 forces the generic kernel, -1 makes the next deform probe again, and any other value selects
// SSE without asking the processor.
void SetSkinningSSEProbeResult(int result)
{
    s_SSEProbeResult = result;
}

int GetSkinningSSEProbeResult()
{
    return s_SSEProbeResult;
}

void DeformSkinnedMesh(SkinMeshInfo info)
{
    if (info.boneCount <= 0 || info.vertexCount <= 0)
    {
        // Nothing to blend with: no vertex is written, a requested box is the empty one.
        if (info.outBounds != nullptr)
            *info.outBounds = AABBFromMinMax(MinMaxBounds());
        return;
    }

    alignas(16) Matrix4x4f stackScratch[kStackScratchMatrices];
    Matrix4x4f* heapScratch = nullptr;
    // 31 matrices of 64 bytes take 1984 bytes and fit; 32 take 2048 and do not. The strict
    // comparison never admits more bones than the array holds.
    if (static_cast<size_t>(info.boneCount) * sizeof(Matrix4x4f) < kStackScratchBytes)
        info.skinMatrices = stackScratch;
    else
    {
        heapScratch = static_cast<Matrix4x4f*>(std::aligned_alloc(16, static_cast<size_t>(info.boneCount) * sizeof(Matrix4x4f)));
        // Without scratch memory no kernel runs, so neither the vertices nor a requested box are
        // written.
        if (heapScratch == nullptr)
            return;
        info.skinMatrices = heapScratch;
    }

    if (info.bindPoses != nullptr)
        MultiplyMatrixArrayWithBase4x4(info.rootMatrix, info.boneWorldMatrices, info.bindPoses, info.skinMatrices,
                                       info.boneCount);
    else
    {
        for (int i = 0; i < info.boneCount; ++i)
            MatrixProduct4x4(info.rootMatrix, info.boneWorldMatrices[i], info.skinMatrices[i]);
    }

    if (s_SSEProbeResult == -1)
        s_SSEProbeResult = CPUHasSSE() ? 1 : 0;
    if (s_SSEProbeResult != 0)
        DeformSkinnedMeshSSE(info);
    else
        DeformSkinnedMeshGeneric(info);

    // Still null when the stack array was used, and freeing null does nothing.
    std::free(heapScratch);
}

// The order of the tests matters: an empty mesh passes even without influences, while a mesh with
// vertices and no influences fails.
bool CheckBoneIndices(const void* influences, int bonesPerVertex, int vertexCount, int boneCount)
{
    if (vertexCount <= 0)
        return true;
    if (influences == nullptr)
        return false;
    switch (bonesPerVertex)
    {
    case 4:
        return EntriesInRange(static_cast<const BoneInfluence*>(influences), vertexCount, 4, boneCount, &IndicesOfFour);
    case 2:
        return EntriesInRange(static_cast<const BoneInfluence2*>(influences), vertexCount, 2, boneCount, &IndicesOfTwo);
    case 1:
        return EntriesInRange(static_cast<const int32_t*>(influences), vertexCount, 1, boneCount, &IndicesOfSingle);
    default:
        // No kernel reads a layout it does not know.
        return true;
    }
}
