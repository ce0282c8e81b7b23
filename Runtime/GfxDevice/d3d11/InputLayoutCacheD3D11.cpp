/*
 * Turns a mask of vertex channels into a Direct3D input layout and remembers the result. Get looks
 * in a map keyed by mask and bytecode address, and on a miss walks the channel table to describe
 * one packed vertex. The map owns one reference to each layout it holds; Forget and Clear give
 * those references back, and the destructor goes through Clear.
 */
#include "Runtime/GfxDevice/d3d11/InputLayoutCacheD3D11.h"

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"

namespace
{
struct ChannelElement
{
    const char* semantic;
    uint32_t semanticIndex;
    uint32_t format;
};

// By channel, in channel order.
const ChannelElement kChannelElements[kVertexChannelCount] = {
    {"POSITION", 0, D3D11::kFormatR32G32B32Float},    {"NORMAL", 0, D3D11::kFormatR32G32B32Float},
    {"COLOR", 0, D3D11::kFormatR8G8B8A8Unorm},        {"TEXCOORD", 0, D3D11::kFormatR32G32Float},
    {"TEXCOORD", 1, D3D11::kFormatR32G32Float},       {"TANGENT", 0, D3D11::kFormatR32G32B32A32Float},
};
} // namespace

InputLayoutCacheD3D11::~InputLayoutCacheD3D11()
{
    Clear();
}

D3D11::InputLayout* InputLayoutCacheD3D11::Get(uint32_t channelMask)
{
    const void* bytecode = GetD3D11VertexBytecode();
    // The address is compared, not the bytes behind it, so Forget has to run for a program's
    // bytecode before another program can reuse that address.
    const std::pair<uint32_t, const void*> key(channelMask, bytecode);
    auto found = m_Layouts.find(key);
    if (found != m_Layouts.end())
        return found->second;

    D3D11::InputElementDesc elements[kVertexChannelCount];
    uint32_t count = 0;
    uint32_t offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        D3D11::InputElementDesc& element = elements[count++];
        element.semanticName = kChannelElements[channel].semantic;
        element.semanticIndex = kChannelElements[channel].semanticIndex;
        element.format = kChannelElements[channel].format;
        element.inputSlot = 0;
        // Offsets run over the present channels only: mask 9 has bits 0 and 3, so POSITION gets
        // offset 0 and TEXCOORD 0 gets the size of channel 0.
        element.alignedByteOffset = offset;
        element.inputSlotClass = D3D11::kInputPerVertexData;
        element.instanceDataStepRate = 0;
        offset += GetVertexChannelSize(channel);
    }
    D3D11::InputLayout* layout = nullptr;
    D3D11::Device* device = GetD3D11Device();
    if (device != nullptr &&
        !D3D11::Succeeded(device->CreateInputLayout(elements, count, bytecode, GetD3D11VertexBytecodeSize(), &layout)))
        layout = nullptr;
    m_Layouts[key] = layout;
    return layout;
}

void InputLayoutCacheD3D11::Forget(const void* bytecode)
{
    for (auto it = m_Layouts.begin(); it != m_Layouts.end();)
    {
        if (it->first.second != bytecode)
        {
            ++it;
            continue;
        }
        if (it->second != nullptr)
            it->second->Release();
        // erase returns the next entry, since the erased iterator can no longer be advanced.
        it = m_Layouts.erase(it);
    }
}

void InputLayoutCacheD3D11::Clear()
{
    for (auto& entry : m_Layouts)
    {
        if (entry.second != nullptr)
            entry.second->Release();
    }
    m_Layouts.clear();
}
