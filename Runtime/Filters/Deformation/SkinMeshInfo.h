#pragma once

// The record of one skinning job: everything DeformSkinnedMesh reads and where it writes. The
// skinned renderer fills it on the main thread; the deformation takes it by value, so a job
// needs nothing else. Source and output vertices share one channel layout: the position (3
// floats) at offset 0, the normal, the tangent and a run copied unchanged at the given offsets.

#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

class SkinnedMeshRenderer;

struct SkinMeshInfo
{
    Matrix4x4f rootMatrix;                         // world space into the space the output is wanted in
    const Matrix4x4f* boneWorldMatrices = nullptr; // boneCount local-to-world matrices
    const Matrix4x4f* bindPoses = nullptr;         // boneCount mesh-to-bone matrices, or null
    int32_t bonesPerVertex = 0;                    // 1, 2 or 4: the influence layout and the kernels
    const void* influences = nullptr;              // one entry per vertex: int32, BoneInfluence2 or BoneInfluence
    int32_t boneCount = 0;
    const uint8_t* inVertices = nullptr;
    uint8_t* outVertices = nullptr;
    int32_t inStride = 0;
    int32_t outStride = 0;
    int32_t copyOffset = 0;    // in both vertices: the run copied unchanged
    int32_t copySize = 0;      // bytes, a multiple of 4; 0 or less copies nothing
    int32_t normalOffset = 0;  // 3 floats
    int32_t tangentOffset = 0; // 4 floats; the fourth (handedness) is copied
    bool skinNormals = false;
    bool skinTangents = false;
    bool outputIsMapped = false; // the output is a mapped device buffer (the caller's business)
    AABB* outBounds = nullptr;   // when set, receives the box of the output positions
    int32_t vertexCount = 0;
    Matrix4x4f* skinMatrices = nullptr;      // scratch, set by DeformSkinnedMesh
    SkinnedMeshRenderer* renderer = nullptr; // the owner (the caller's business)
};
