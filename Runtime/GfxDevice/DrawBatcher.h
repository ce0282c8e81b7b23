#pragma once

// Collects consecutive draws of one material so that small objects can be merged into one draw.
// A render loop hands every (renderer, sub-mesh, material, world matrix) to its batcher and
// flushes it when the material changes and at its end; the mesh code's batch drawing decides how
// a flushed run is merged (DynamicBatching.h). Objects that may not be batched are drawn at once.
//
// Renderers, materials, the object-matrix set-up and the batch drawing belong to the subsystems
// above the device layer; they reach the batcher through DrawBatcherServices, which those
// subsystems fill when they start. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

class BaseRenderer;
class Material;

struct DrawBatchEntry
{
    Matrix4x4f matrix;
    BaseRenderer* renderer = nullptr;
    int32_t subMeshIndex = 0;
    // Bits 1..2 the scale kind, bit 3 mirrored.
    uint32_t transformType = 0;
};

struct DrawBatcherServices
{
    // The renderer's batching state: 1 when it may be dynamically batched. Null: nothing may be.
    int (*getBatchingState)(BaseRenderer* renderer) = nullptr;
    // Draws one sub-mesh of the renderer with the material; the world matrix is already set.
    void (*render)(BaseRenderer* renderer, int subMeshIndex, Material* material) = nullptr;
    // Sets the device world matrix and the normalisation and backface mode of the transform type.
    void (*setupObjectMatrix)(const Matrix4x4f& matrix, uint32_t transformType) = nullptr;
    // Draws a run of two or more entries merged. Null: the run is drawn one entry at a time.
    void (*drawBatch)(const DrawBatchEntry* entries, int count, Material* material) = nullptr;
};
DrawBatcherServices& GetDrawBatcherServices();
void ResetDrawBatcherServices();

class DrawBatcher
{
public:
    // The entry array starts with this capacity and doubles whenever it is full.
    explicit DrawBatcher(size_t initialCapacity = 1);

    // A material other than the current batch's flushes the batch first. A batchable renderer's
    // draw is appended; any other is drawn at once, ahead of the entries still pending.
    void Add(BaseRenderer* renderer, int subMeshIndex, Material* material, const Matrix4x4f& matrix,
             uint32_t transformType);
    // One entry is drawn with its own world matrix, more through the batch drawing; then the batch
    // is empty and has no material.
    void Flush();

    size_t GetEntryCount() const { return m_Entries.size(); }
    size_t GetCapacity() const { return m_Entries.capacity(); }
    // Null while the batch is empty.
    Material* GetMaterial() const { return m_Material; }

private:
    void DrawOne(const DrawBatchEntry& entry) const;

    std::vector<DrawBatchEntry> m_Entries;
    Material* m_Material = nullptr;
};
