#pragma once

// Mesh combining: one mesh built from sub-meshes of other meshes, each with a transform. Every
// channel that some input has is in the output, with the channel's default for the inputs that
// lack it; skin weights are rebased onto the concatenated bind poses; indices and collision data
// are rebased onto the concatenated vertices. The output has 16-bit indices and either one
// sub-mesh per input or one merged sub-mesh. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

class Mesh;

struct CombineEntry
{
    Mesh* mesh = nullptr; // entries without a mesh are skipped
    int32_t subMeshIndex = 0;
    Matrix4x4f transform; // applied to the entry's vertices when transforms are applied
};

// Failures log one error and leave the output unchanged: an input that is the output itself, a
// sub-mesh index outside its mesh, or more vertices in all than 16-bit indices can address.
void CombineMeshes(const std::vector<CombineEntry>& entries, Mesh& output, bool mergeAll, bool applyTransforms);
