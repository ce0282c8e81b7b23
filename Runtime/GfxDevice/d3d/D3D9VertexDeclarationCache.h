#pragma once

// The Direct3D 9 vertex declarations of interleaved vertices, one per channel mask, made on first
// use and kept until the device goes.

#include <cstdint>
#include <map>

namespace D3D9
{
class Device;
class VertexDeclaration;
} // namespace D3D9

class D3D9VertexDeclarationCache
{
public:
    D3D9VertexDeclarationCache() = default;
    ~D3D9VertexDeclarationCache();
    D3D9VertexDeclarationCache(const D3D9VertexDeclarationCache&) = delete;
    D3D9VertexDeclarationCache& operator=(const D3D9VertexDeclarationCache&) = delete;

    // Null without a device or when the device refuses.
    D3D9::VertexDeclaration* Get(D3D9::Device* device, uint32_t channelMask);
    void Clear();

private:
    std::map<uint32_t, D3D9::VertexDeclaration*> m_Declarations;
};
