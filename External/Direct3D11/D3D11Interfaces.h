#pragma once

// The objects of our Direct3D 11 and DXGI layer: exactly the operations the engine's Direct3D 11
// device calls, as abstract classes. An implementation (the product's, or the recording one of
// the tests) provides them. Objects are reference counted as the API's are: whoever receives an
// object from a Create or Get call holds one reference and gives it back with Release.

#include <cstddef>
#include <cstdint>

#include "External/Direct3D11/D3D11Types.h"
#include "External/Direct3DCommon/Unknown.h"

namespace D3D11
{
using Direct3D::SafeRelease;
using Direct3D::Unknown;

// What Map, Unmap and CopyResource take: buffers and textures.
class Resource : public Unknown
{
};

class Buffer : public Resource
{
public:
    virtual void GetDesc(BufferDesc& outDesc) = 0;
};

class Texture2D : public Resource
{
public:
    virtual void GetDesc(Texture2DDesc& outDesc) = 0;
};

class RenderTargetView : public Unknown
{
};
class DepthStencilView : public Unknown
{
};
class BlendState : public Unknown
{
};
class DepthStencilState : public Unknown
{
};
class RasterizerState : public Unknown
{
};
class InputLayout : public Unknown
{
};
class VertexShader : public Unknown
{
};
class PixelShader : public Unknown
{
};

class DeviceContext : public Unknown
{
public:
    virtual void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) = 0;
    virtual void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void RSSetViewports(uint32_t count, const Viewport* viewports) = 0;
    virtual void ClearRenderTargetView(RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil) = 0;
    virtual void VSSetShader(VertexShader* shader) = 0;
    virtual void PSSetShader(PixelShader* shader) = 0;
    virtual void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers) = 0;
    virtual void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    virtual void IASetIndexBuffer(Buffer* buffer, uint32_t format, uint32_t offset) = 0;
    virtual void IASetInputLayout(InputLayout* layout) = 0;
    virtual void IASetPrimitiveTopology(uint32_t topology) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual Result Map(Resource* resource, uint32_t subresource, uint32_t mapType, uint32_t flags,
                       MappedSubresource& outMapped) = 0;
    virtual void Unmap(Resource* resource, uint32_t subresource) = 0;
    virtual void CopyResource(Resource* destination, Resource* source) = 0;
};

class Device;
class DXGIFactory;

class DXGIAdapter : public Unknown
{
public:
    virtual Result GetDesc(AdapterDesc& outDesc) = 0;
    // The factory that made the adapter.
    virtual Result GetParent(DXGIFactory** outFactory) = 0;
};

// The DXGI face of a Direct3D 11 device.
class DXGIDevice : public Unknown
{
public:
    virtual Result GetAdapter(DXGIAdapter** outAdapter) = 0;
};

class DXGISwapChain : public Unknown
{
public:
    virtual Result GetBuffer(uint32_t index, Texture2D** outTexture) = 0;
    virtual Result Present(uint32_t syncInterval, uint32_t flags) = 0;
};

class DXGIFactory : public Unknown
{
public:
    virtual Result CreateSwapChain(Device* device, const SwapChainDesc& desc, DXGISwapChain** outSwapChain) = 0;
};

class Device : public Unknown
{
public:
    // The device's DXGI interface (the API's QueryInterface for it).
    virtual Result QueryDXGIDevice(DXGIDevice** outDevice) = 0;
    virtual uint32_t GetFeatureLevel() = 0;
    // `initialData` may be null.
    virtual Result CreateBuffer(const BufferDesc& desc, const void* initialData, Buffer** outBuffer) = 0;
    virtual Result CreateTexture2D(const Texture2DDesc& desc, Texture2D** outTexture) = 0;
    virtual Result CreateRenderTargetView(Resource* resource, RenderTargetView** outView) = 0;
    virtual Result CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                          DepthStencilView** outView) = 0;
    virtual Result CreateBlendState(const BlendDesc& desc, BlendState** outState) = 0;
    virtual Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** outState) = 0;
    virtual Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** outState) = 0;
    virtual Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* bytecode,
                                     size_t bytecodeLength, InputLayout** outLayout) = 0;
    virtual Result CreateVertexShader(const void* bytecode, size_t length, VertexShader** outShader) = 0;
    virtual Result CreatePixelShader(const void* bytecode, size_t length, PixelShader** outShader) = 0;
};
} // namespace D3D11
