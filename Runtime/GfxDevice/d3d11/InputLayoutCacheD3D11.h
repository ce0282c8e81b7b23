#pragma once

// The Direct3D 11 input layouts of interleaved vertices (VertexChannels.h), one per channel mask
// and vertex-shader bytecode: the API checks a layout against the shader's input signature, so
// the same channels need a layout per shader.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <utility>

namespace D3D11
{
class InputLayout;
}

class InputLayoutCacheD3D11
{
public:
    InputLayoutCacheD3D11() = default;
    ~InputLayoutCacheD3D11();
    InputLayoutCacheD3D11(const InputLayoutCacheD3D11&) = delete;
    InputLayoutCacheD3D11& operator=(const InputLayoutCacheD3D11&) = delete;

    // The layout of the channels in the mask, one per-vertex element of slot 0 per channel in
    // channel order, made against the current vertex bytecode on first request. A failed creation
    // is kept as null, as the device caches it.
    D3D11::InputLayout* Get(uint32_t channelMask);
    // Releases the layouts made against that bytecode: a program that goes may leave its address
    // to another one, whose signature the old layouts do not match.
    void Forget(const void* bytecode);
    // Releases every layout.
    void Clear();

private:
    std::map<std::pair<uint32_t, const void*>, D3D11::InputLayout*> m_Layouts;
};
