/*
 * Queues batchable draws that share a material and sends each run to the installed services. Add
 * fills the queue and Flush empties it, so a caller must flush at the end or the last run is never
 * drawn.
 */
#include "Runtime/GfxDevice/DrawBatcher.h"

namespace
{
DrawBatcherServices s_DrawBatcherServices;
}

DrawBatcherServices& GetDrawBatcherServices()
{
    return s_DrawBatcherServices;
}

void ResetDrawBatcherServices()
{
    s_DrawBatcherServices = DrawBatcherServices();
}

DrawBatcher::DrawBatcher(size_t initialCapacity)
{
    // At least 1, because Add doubles the capacity and doubling zero gives zero.
    m_Entries.reserve(initialCapacity != 0 ? initialCapacity : 1);
}

void DrawBatcher::Add(BaseRenderer* renderer, int subMeshIndex, Material* material, const Matrix4x4f& matrix,
                      uint32_t transformType)
{
    // Must come before the assignment below: Flush draws with the old m_Material and then clears
    // it.
    if (material != m_Material)
        Flush();
    m_Material = material;

    DrawBatchEntry entry;
    entry.matrix = matrix;
    entry.renderer = renderer;
    entry.subMeshIndex = subMeshIndex;
    entry.transformType = transformType;

    if (s_DrawBatcherServices.getBatchingState != nullptr && s_DrawBatcherServices.getBatchingState(renderer) == 1)
    {
        // Grown by doubling explicitly: the growth factor of the standard vector is not fixed.
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(m_Entries.capacity() * 2);
        m_Entries.push_back(entry);
        return;
    }
    DrawOne(entry);
}

void DrawBatcher::Flush()
{
    const int count = static_cast<int>(m_Entries.size());
    // A lone entry gains nothing from merging and takes the plain path.
    if (count == 1)
        DrawOne(m_Entries[0]);
    else if (count > 1)
    {
        if (s_DrawBatcherServices.drawBatch != nullptr)
            s_DrawBatcherServices.drawBatch(m_Entries.data(), count, m_Material);
        else
        {
            for (const DrawBatchEntry& entry : m_Entries)
                DrawOne(entry);
        }
    }
    // Keeps the capacity, so later runs reuse the storage.
    m_Entries.clear();
    m_Material = nullptr;
}

void DrawBatcher::DrawOne(const DrawBatchEntry& entry) const
{
    if (s_DrawBatcherServices.setupObjectMatrix != nullptr)
        s_DrawBatcherServices.setupObjectMatrix(entry.matrix, entry.transformType);
    if (s_DrawBatcherServices.render != nullptr)
        s_DrawBatcherServices.render(entry.renderer, entry.subMeshIndex, m_Material);
}
