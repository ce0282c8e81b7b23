#pragma once

// The optional, partial Direct3D 11 device, chosen only with "-force-d3d11": it draws vertex
// buffers with Direct3D 11 programs ("vs_dx11" and "ps_dx11" texts), applies depth state, the
// viewport, the built-in matrices and clears, and presents through the swap chain
// (D3D11Context.h). Blend and raster states are made but not applied; textures, render textures,
// fixed-function state, fog, immediate mode, streaming geometry and read-back do nothing.
//
// On this platform the product's layer has no Direct3D 11, so CreateGfxDeviceD3D11 fails and
// device selection falls back to Direct3D 9, then OpenGL; tests install the recording layer first.
//
// Main thread only.

#include <map>
#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

namespace D3D11
{
class BlendState;
class Buffer;
class DepthStencilState;
class InputLayout;
class RasterizerState;
} // namespace D3D11
class DynamicVBOD3D11;
class InputLayoutCacheD3D11;

class GfxDeviceD3D11 : public GfxDevice
{
public:
    GfxDeviceD3D11();
    ~GfxDeviceD3D11() override;

    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool enable) override {}
    bool GetInvertProjectionMatrix() const override { return false; }

    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override { return nullptr; }
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }

    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                     float shininess) override
    {
    }
    void SetColor(const float color[4]) override {}
    void SetViewport(int x, int y, int width, int height) override;
    // The viewport last set (zeros before the first).
    void GetViewport(int outRect[4]) const override;
    void SetScissorEnabled(bool enable) override {}
    bool IsScissorEnabled() const override { return false; }
    void SetScissorRect(int x, int y, int width, int height) override {}
    // No scissor is ever applied: zeros.
    void GetScissorRect(int outRect[4]) const override;

    // A handle that stands for no combiner object (the device's own address): programs do the work.
    TextureCombinersHandle CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                  const PropertySheet* props, bool hasVertexColorOrLighting,
                                                  bool usesSeparateSpecular) override
    {
        return TextureCombinersHandle(this);
    }
    void DeleteTextureCombiners(TextureCombinersHandle& combiners) override {}
    void SetTextureCombiners(TextureCombinersHandle combiners, const PropertySheet* props) override {}
    void SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap, int anisoLevel,
                          bool hasMipMap) override
    {
    }
    void SetTextureBias(int unit, float bias) override {}
    void SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                             const float matrix[16]) override
    {
    }

    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors) override;
    void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props) override;
    bool IsShaderActive(ShaderType type) const override { return false; }
    // Drops the input layouts made against a vertex program that goes.
    void ForgetGpuProgram(GpuProgram* program) override;

    void DisableLights(int firstLight) override {}
    void SetLight(int light, const GfxVertexLight& data) override {}
    void SetAmbient(const float ambient[4]) override {}

    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO& GetDynamicVBO() override;

    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                                 bool isPowerOfTwo, bool isCubemap, bool hasMipMaps,
                                                 int& outSizeBytes) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo, bool isShadowMap,
                                                 int& outSizeBytes) override;
    void DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes) override {}
    // Render textures do nothing on this device; the back buffer stays the target, and the
    // switch counts as done.
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace) override
    {
        return true;
    }
    RenderSurfaceHandle GetActiveRenderColorSurface() const override { return RenderSurfaceHandle(); }
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return RenderSurfaceHandle(); }

    TextureID CreateTextureID() override { return 0; }
    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int masterTextureLimit,
                         int usageMode) override
    {
    }
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                int height, TextureFormat format) override
    {
    }
    void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t uploadFlags) override
    {
    }
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth, TextureFormat format,
                         int mipCount, uint32_t uploadFlags) override
    {
    }
    bool HasTexture(TextureID texture) const override { return false; }

    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() const override { return false; }
    // Presents without waiting for vertical sync.
    void PresentFrame() override;
    bool IsValidState() const override { return true; }
    void FinishRendering() override {}

    void ImmediateVertex(float x, float y, float z) override {}
    void ImmediateNormal(float x, float y, float z) override {}
    void ImmediateColor(float r, float g, float b, float a) override {}
    void ImmediateTexCoordAll(float x, float y, float z) override {}
    void ImmediateTexCoord(int unit, float x, float y, float z) override {}
    void ImmediateBegin(GfxPrimitiveType type) override {}
    void ImmediateEnd() override {}

    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override { return false; }
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override
    {
        return false;
    }
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override
    {
    }

    // Uploads the built-in matrices the bound vertex program reads into constant buffer 1, bound
    // as the vertex shader's buffer 0.
    void BeforeDrawCall(bool immediateMode) override;
    RenderTextureFormat GetDefaultRenderTextureFormat() const override { return kRTFormatARGB32; }

    // ---- For the vertex buffers ----
    // The input layout of the channels for the current vertex program.
    D3D11::InputLayout* GetInputLayout(uint32_t channelMask);

    // The API objects behind state objects this device made.
    static D3D11::BlendState* GetAPIObject(const DeviceBlendState& state);
    static D3D11::DepthStencilState* GetAPIObject(const DeviceDepthState& state);
    static D3D11::RasterizerState* GetAPIObject(const DeviceRasterState& state);

    enum
    {
        kConstantBufferCount = 3,
        kBuiltinMatrixBufferSlot = 1,
        kBuiltinMatrixBufferBytes = 1024,
    };

protected:
    void InvalidateStateImpl() override;
    void SetBlendStateImpl(const DeviceBlendState& state, float alphaRef) override {}
    void SetRasterStateImpl(const DeviceRasterState& state) override {}
    void SetDepthStateImpl(const DeviceDepthState& state) override;
    void SetStencilStateImpl(const DeviceStencilState& state, int stencilRef) override {}
    void SetUserBackfaceModeImpl(bool enable) override {}
    void SetNormalizationBackfaceImpl(int normalization, bool backface) override {}
    void SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) override {}
    void SetTextureImpl(int unit, TextureID texture, TextureDimension dimension) override {}
    void DisableTextureUnitImpl(int unit) override {}
    void EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous) override {}
    void DisableFogImpl() override {}
    void DeleteTextureImpl(TextureID texture) override {}

private:
    struct BlendStateD3D11;
    struct DepthStateD3D11;
    struct RasterStateD3D11;

    enum DirtyMatrix : uint32_t
    {
        kDirtyWorld = 1,
        kDirtyView = 2,
        kDirtyProjection = 4,
    };

    void UpdateWorldView() const;

    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_DeviceProjection;
    Matrix4x4f m_Projection;
    mutable Matrix4x4f m_WorldView;
    mutable uint32_t m_DirtyMatrices = 0;
    int m_Viewport[4] = {0, 0, 0, 0};

    D3D11::Buffer* m_ConstantBuffers[kConstantBufferCount] = {};
    std::unique_ptr<InputLayoutCacheD3D11> m_InputLayouts;
    std::unique_ptr<DynamicVBOD3D11> m_DynamicVBO;
    std::map<GfxBlendState, std::unique_ptr<BlendStateD3D11>> m_BlendStates;
    std::map<GfxDepthState, std::unique_ptr<DepthStateD3D11>> m_DepthStates;
    std::map<GfxRasterState, std::unique_ptr<RasterStateD3D11>> m_RasterStates;
};

// Initialises Direct3D 11, fills the caps and makes the device; null when Direct3D 11 cannot be
// initialised ("d3d: no D3D11 installed" in the product), so device selection falls back.
GfxDevice* CreateGfxDeviceD3D11();
