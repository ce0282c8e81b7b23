#pragma once

// The objects of our Direct3D 9 layer: exactly the operations the engine's Direct3D 9 device
// calls, as abstract classes. An implementation (the product's, or the recording one of the
// tests) provides them. Objects are reference counted as Direct3D's are: whoever receives an
// object from a Create or Get call holds one reference and gives it back with Release.

#include <cstdint>

#include "External/Direct3D9/D3D9Types.h"
#include "External/Direct3DCommon/Unknown.h"

namespace D3D9
{
using Direct3D::SafeRelease;
using Direct3D::Unknown;

class Surface : public Unknown
{
public:
    virtual Result GetDesc(SurfaceDesc& outDesc) = 0;
    // A null rectangle locks the whole surface.
    virtual Result LockRect(LockedRect& outLocked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class BaseTexture : public Unknown
{
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual ResourceType GetType() = 0;
};

class Texture : public BaseTexture
{
public:
    virtual Result GetSurfaceLevel(uint32_t level, Surface** outSurface) = 0;
    virtual Result LockRect(uint32_t level, LockedRect& outLocked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture
{
public:
    virtual Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** outSurface) = 0;
    virtual Result LockRect(uint32_t face, uint32_t level, LockedRect& outLocked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t face, uint32_t level) = 0;
};

class VolumeTexture : public BaseTexture
{
public:
    virtual Result LockBox(uint32_t level, LockedBox& outLocked, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
};

class VertexBuffer : public Unknown
{
public:
    // Size 0 with offset 0 locks the whole buffer.
    virtual Result Lock(uint32_t offset, uint32_t size, void** outData, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IndexBuffer : public Unknown
{
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** outData, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class Query : public Unknown
{
public:
    virtual Result Issue(uint32_t flags) = 0;
    // kOk when done, kFalse while the GPU has not reached it.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

class VertexDeclaration : public Unknown
{
};

class VertexShader : public Unknown
{
};

class PixelShader : public Unknown
{
};

class Device : public Unknown
{
public:
    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParameters& parameters) = 0;
    virtual Result Present() = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;

    virtual Result GetRenderTarget(uint32_t index, Surface** outSurface) = 0;
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                      uint32_t quality, bool lockable, Surface** outSurface) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                             uint32_t quality, bool discard, Surface** outSurface) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                               Surface** outSurface) = 0;
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* destination,
                               const Rect* destinationRect, uint32_t filter) = 0;
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* destination) = 0;

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 uint32_t pool, Texture** outTexture) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                     CubeTexture** outTexture) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, VolumeTexture** outTexture) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, VertexBuffer** outBuffer) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                     IndexBuffer** outBuffer) = 0;
    virtual Result CreateQuery(uint32_t type, Query** outQuery) = 0;
    // The element list ends at the first element whose stream is 0xFF.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** outDeclaration) = 0;
    // `function` is a token stream of our shader assembler, ending with its end token.
    virtual Result CreateVertexShader(const uint32_t* function, VertexShader** outShader) = 0;
    virtual Result CreatePixelShader(const uint32_t* function, PixelShader** outShader) = 0;

    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result SetTransform(uint32_t state, const float matrix[16]) = 0;
    virtual Result SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ, float maxZ) = 0;
    virtual Result SetScissorRect(const Rect& rect) = 0;
    virtual Result SetVertexShader(VertexShader* shader) = 0;
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t firstRegister, const float* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t firstRegister, const float* data, uint32_t count) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t firstRegister, const int32_t* data, uint32_t count) = 0;
    virtual Result SetSoftwareVertexProcessing(bool software) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result SetMaterial(const Material& material) = 0;

    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result SetIndices(IndexBuffer* buffer) = 0;
    virtual Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) = 0;
    virtual Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                          const void* vertices, uint32_t stride) = 0;
};

// The Direct3D 9 object of one library: adapters, their modes and format answers, and devices.
class Object : public Unknown
{
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier& outIdentifier) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode& outMode) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& outMode) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                   uint32_t backBufferFormat, bool windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                     uint32_t resourceType, uint32_t checkFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                              bool windowed, uint32_t multiSampleType, uint32_t* outQualityLevels) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t renderTargetFormat, uint32_t depthStencilFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps& outCaps) = 0;
    virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t behaviourFlags,
                                PresentParameters& parameters, Device** outDevice) = 0;
};
} // namespace D3D9
