#pragma once

// The Direct3D 11 device's streaming buffer. This partial device streams nothing: every chunk
// request is refused, so geometry written per frame (immediate GUI, particles, dynamic batches)
// is skipped by its callers.

#include "Runtime/GfxDevice/VBO.h"

class DynamicVBOD3D11 : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                  void** outVertices, uint16_t** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override {}
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override {}
};
