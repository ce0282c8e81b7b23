#pragma once

// The device's frame statistics (draw calls, primitives, vertices, batches, state changes) and
// memory statistics (back buffer and render surfaces). The caller that shows them switches
// gathering on and zeroes the frame counters at the start of each frame; while gathering is off
// every Add call is a no-op.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GfxFrameStats
{
    int drawCalls = 0;
    int triangles = 0;
    int vertices = 0;
    // Dynamic batches: one per merged chunk, with the objects, triangles and vertices it merged.
    int batches = 0;
    int batchedObjects = 0;
    int batchedTriangles = 0;
    int batchedVertices = 0;
    // State changes that reached the backend, and repeats that the cache dropped.
    int stateChanges = 0;
    int redundantStateChanges = 0;
    int textureChanges = 0;
    int redundantTextureChanges = 0;
    int shaderChanges = 0;
    int redundantShaderChanges = 0;
    int renderTargetChanges = 0;
};

struct GfxMemoryStats
{
    int backBufferWidth = 64;
    int backBufferHeight = 64;
    int antialiasingSamples = 0;
    int64_t backBufferBytes = 64 * 64 * 12;
    int64_t renderSurfaceBytes = 0;
};

class GfxDeviceStats
{
public:
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }
    // Zeroes the frame counters; the memory statistics stay.
    void ResetFrame() { m_Frame = GfxFrameStats(); }

    const GfxFrameStats& GetFrame() const { return m_Frame; }
    const GfxMemoryStats& GetMemory() const { return m_Memory; }

    void AddDrawCall(int primitives, int vertices)
    {
        if (!m_Enabled)
            return;
        m_Frame.drawCalls++;
        m_Frame.triangles += primitives;
        m_Frame.vertices += vertices;
    }
    void AddBatch(int objects, int triangles, int vertices)
    {
        if (!m_Enabled)
            return;
        m_Frame.batches++;
        m_Frame.batchedObjects += objects;
        m_Frame.batchedTriangles += triangles;
        m_Frame.batchedVertices += vertices;
    }
    void AddStateChange(bool redundant) { Count(redundant ? m_Frame.redundantStateChanges : m_Frame.stateChanges); }
    void AddTextureChange(bool redundant)
    {
        Count(redundant ? m_Frame.redundantTextureChanges : m_Frame.textureChanges);
    }
    void AddShaderChange(bool redundant) { Count(redundant ? m_Frame.redundantShaderChanges : m_Frame.shaderChanges); }
    void AddRenderTargetChange() { Count(m_Frame.renderTargetChanges); }

    // Memory statistics are kept whether gathering is on or not.
    void SetBackBuffer(int width, int height, int samples, int64_t bytes)
    {
        m_Memory.backBufferWidth = width;
        m_Memory.backBufferHeight = height;
        m_Memory.antialiasingSamples = samples;
        m_Memory.backBufferBytes = bytes;
    }
    void AddRenderSurfaceBytes(int64_t bytes) { m_Memory.renderSurfaceBytes += bytes; }
    void RemoveRenderSurfaceBytes(int64_t bytes) { m_Memory.renderSurfaceBytes -= bytes; }

private:
    void Count(int& counter)
    {
        if (m_Enabled)
            counter++;
    }

    bool m_Enabled = false;
    GfxFrameStats m_Frame;
    GfxMemoryStats m_Memory;
};

// Primitives that an immediate-mode draw of `vertices` vertices counts: triangles N/3, a strip
// N − 2 (none below 3), quads N/4 × 2 triangles, lines N/2 (integer division).
int CountImmediatePrimitives(GfxPrimitiveType type, int vertices);
