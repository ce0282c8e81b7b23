#pragma once

// How a run of mesh draws of one material pass is drawn: as one static batch (renderers that share
// a combined mesh: only their indices are concatenated), as one dynamic batch (small meshes whose
// vertices are transformed on the processor into the streaming buffer) or one by one. The mesh
// renderer hands its draw-batch entries over as items, each with the mesh it draws (its scaled
// copy where it has one). Main thread only.

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class Mesh;
struct ChannelBindings;

struct MeshBatchItem
{
    Matrix4x4f matrix;
    Mesh* mesh = nullptr; // null draws nothing
    int32_t subMeshIndex = 0;
    uint32_t transformType = 0;
    // The combined mesh's instance ID for a statically batched renderer; 0 otherwise.
    int32_t staticBatchID = 0;
};

// A dynamic batch takes at most this many channel-vertices (channels × vertices) of one mesh and
// this many indices in all.
const uint32_t kDynamicBatchMaxChannelVertices = 900;
const uint32_t kDynamicBatchMaxIndices = 900;

// The object-matrix set-up of the rendering pipeline; null sets only the device's world matrix.
typedef void (*MeshBatchSetupObjectMatrix)(const Matrix4x4f& matrix, uint32_t transformType);

// Walks the items: each run that can be batched is drawn as one batch, everything else one item at
// a time. Meshes without sub-meshes or without index data draw nothing. Tangents and missing
// channels are never batched dynamically; dynamic batching happens only when allowed.
void DrawMeshBatch(const MeshBatchItem* items, int count, const ChannelBindings& bindings, bool dynamicBatching,
                   MeshBatchSetupObjectMatrix setupObjectMatrix);

// The two batch draws; false (nothing drawn) when the run cannot be drawn that way.
bool DrawStaticMeshBatch(const MeshBatchItem* items, int count, const ChannelBindings& bindings,
                         MeshBatchSetupObjectMatrix setupObjectMatrix);
bool DrawDynamicMeshBatch(const MeshBatchItem* items, int count, uint32_t maxVertices, uint32_t maxIndices,
                          const ChannelBindings& bindings, bool strip, MeshBatchSetupObjectMatrix setupObjectMatrix);
