/*
 * Refuses every chunk request, first clearing whichever output pointers the caller passed so that
 * no stale address gets used.
 */
#include "Runtime/GfxDevice/d3d11/DynamicVBOD3D11.h"

bool DynamicVBOD3D11::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                               void** outVertices, uint16_t** outIndices)
{
    if (outVertices != nullptr)
        *outVertices = nullptr;
    if (outIndices != nullptr)
        *outIndices = nullptr;
    return false;
}
