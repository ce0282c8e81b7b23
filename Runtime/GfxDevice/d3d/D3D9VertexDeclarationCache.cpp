/*
 * Builds a Direct3D vertex declaration from a channel mask and remembers the result under that
 * mask. The cache owns one reference to each declaration; Get lends the pointer, and Clear or the
 * destructor gives the reference back.
 */
#include "Runtime/GfxDevice/d3d/D3D9VertexDeclarationCache.h"

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/VertexChannels.h"

using namespace D3D9;

D3D9VertexDeclarationCache::~D3D9VertexDeclarationCache()
{
    Clear();
}

VertexDeclaration* D3D9VertexDeclarationCache::Get(Device* device, uint32_t channelMask)
{
    auto found = m_Declarations.find(channelMask);
    // A stored null is returned as well, so a mask the device refused is not tried again until
    // Clear. A missing device is not remembered.
    if (found != m_Declarations.end())
        return found->second;
    if (device == nullptr)
        return nullptr;

    // Channels in their interleaved order: position, normal, colour, two UV sets, tangent.
    static const uint8_t kTypes[kVertexChannelCount] = {kDeclFloat3, kDeclFloat3, kDeclColor,
                                                        kDeclFloat2, kDeclFloat2, kDeclFloat4};
    static const uint8_t kUsages[kVertexChannelCount] = {kDeclUsagePosition, kDeclUsageNormal,   kDeclUsageColor,
                                                         kDeclUsageTexCoord, kDeclUsageTexCoord, kDeclUsageTangent};
    // Both UV sets have the texture coordinate usage, and only this index tells them apart: 0 for
    // the first, 1 for the second.
    static const uint8_t kUsageIndices[kVertexChannelCount] = {0, 0, 0, 0, 1, 0};
    const InterleavedChannelLayout layout = GetInterleavedChannelLayout(channelMask);
    // One slot more than there are channels, for the end marker.
    VertexElement elements[kVertexChannelCount + 1];
    int count = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((layout.channelMask & (1u << channel)) == 0)
            continue;
        VertexElement& element = elements[count++];
        element.stream = 0;
        element.offset = static_cast<uint16_t>(layout.offsets[channel]);
        element.type = kTypes[channel];
        element.usage = kUsages[channel];
        element.usageIndex = kUsageIndices[channel];
    }
    // Direct3D finds the end of the array by this element with stream 0xFF and type unused. With
    // three channels present it sits in elements[3].
    elements[count] = VertexElement();
    elements[count].stream = 0xFF;
    elements[count].type = kDeclUnused;

    VertexDeclaration* declaration = nullptr;
    if (!Succeeded(device->CreateVertexDeclaration(elements, &declaration)))
        declaration = nullptr;
    m_Declarations[channelMask] = declaration;
    return declaration;
}

// Pointers obtained from Get must not be used after this unless the holder has its own reference.
void D3D9VertexDeclarationCache::Clear()
{
    for (auto& entry : m_Declarations)
    {
        if (entry.second != nullptr)
            entry.second->Release();
    }
    m_Declarations.clear();
}
