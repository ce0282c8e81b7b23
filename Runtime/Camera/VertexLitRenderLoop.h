#pragma once

// Draws a list of render objects with the passes of each shader's vertex-lit subshader, lit by
// the fixed-function device lights. Runs the render-queue callbacks between queues, and hands
// draws to the draw batcher; while consecutive draws have equal state the pass is not set again
// and the batcher merges them. One per camera, owned by its RenderLoop; the arrays keep their
// storage between calls.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/GrowableByteBuffer.h"
#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/Math/Vector4.h"

class RenderLoop;

class VertexLitRenderLoop
{
public:
    // Key bits of this loop's entries.
    static const uint32_t kFirstPassBit = 1u << 16;
    static const uint32_t kSeveralPassesBit = 1u << 17;

    VertexLitRenderLoop();

    // Builds one entry per accepted pass, sorts them in the list's order and draws them.
    void PrepareAndRender(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects, bool isOpaque);
    // The entries of the last call, in drawing order (for tests and statistics).
    const std::vector<RenderPassEntry>& GetPasses() const { return m_Passes; }

private:
    // What a draw depends on; equal consecutive states share one pass set-up.
    struct PassState
    {
        int transformType = -1;
        float invScale = 0.0f;
        const void* material = nullptr;
        const void* shader = nullptr;
        int subShaderIndex = -1;
        int passIndex = -1;
        int lightmapIndex = -1;
        Vector4f lightmapScaleOffset = Vector4f(0, 0, 0, 0);
        // Offset of the object's vertex-light block in the light buffer; -1 for none.
        long lightsOffset = -1;
        // Everything but the lights, which live in the loop's buffer.
        bool EqualsExceptLights(const PassState& other) const;
    };
    struct ObjectData
    {
        float invScale;
        int subShaderIndex;
        size_t lightsOffset;
        bool hasLightmap;
    };
    // The same block, or blocks with the same lights.
    bool SameLights(long offsetA, long offsetB) const;

    void PerformRendering();

    RenderLoop* m_RenderLoop = nullptr;
    std::vector<RenderObjectData>* m_Objects = nullptr;
    std::vector<ObjectData> m_ObjectData;
    std::vector<RenderPassEntry> m_Passes;
    GrowableByteBuffer m_LightBuffer;
    GrowableByteBuffer m_SelectionScratch;
    DrawBatcher m_Batcher;
};
