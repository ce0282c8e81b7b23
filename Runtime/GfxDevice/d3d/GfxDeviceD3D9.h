#pragma once

// The Direct3D 9 device: turns every device operation into calls of our Direct3D 9 layer, keeps a
// cache of what it last sent so that repeated settings cost nothing, and runs the frame (begin
// scene with lost-device recovery, end scene with the queued-frame limit, present). Textures,
// render surfaces, vertex buffers, immediate mode and read-back live in their own files; the
// texture combiners, the fixed-function vertex pipeline and the GPU programs plug in through
// D3D9PipelineHooks.h.
//
// On this platform the product's layer has no Direct3D 9, so CreateGfxDeviceD3D9 fails and device
// selection falls back to OpenGL; tests install the recording layer first.
//
// Main thread only.

#include <memory>
#include <vector>

#include "External/Direct3D9/D3D9Types.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

namespace D3D9
{
class Device;
class Query;
class VertexDeclaration;
} // namespace D3D9
class DynamicVBOD3D9;
class VBOD3D9;
class TexturesD3D9;
class RenderTexturesD3D9;
class ImmediateModeD3D9;
class D3D9VertexDeclarationCache;

class GfxDeviceD3D9 : public GfxDevice
{
public:
    GfxDeviceD3D9();
    ~GfxDeviceD3D9() override;

    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    bool GetInvertProjectionMatrix() const override { return m_InvertProjection; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }

    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                     float shininess) override;
    void SetColor(const float color[4]) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorEnabled(bool enable) override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled == 1; }
    void SetScissorRect(int x, int y, int width, int height) override;
    void GetScissorRect(int outRect[4]) const override;

    TextureCombinersHandle CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                  const PropertySheet* props, bool hasVertexColorOrLighting,
                                                  bool usesSeparateSpecular) override;
    void DeleteTextureCombiners(TextureCombinersHandle& combiners) override;
    void SetTextureCombiners(TextureCombinersHandle combiners, const PropertySheet* props) override;
    void SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap, int anisoLevel,
                          bool hasMipMap) override;
    void SetTextureBias(int unit, float bias) override;
    void SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                             const float matrix[16]) override;

    void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props) override;
    bool IsShaderActive(ShaderType type) const override;
    void ForgetGpuProgram(GpuProgram* program) override;
    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors) override;

    void DisableLights(int firstLight) override;
    void SetLight(int light, const GfxVertexLight& data) override;
    void SetAmbient(const float ambient[4]) override;

    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO& GetDynamicVBO() override;

    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                                 bool isPowerOfTwo, bool isCubemap, bool hasMipMaps,
                                                 int& outSizeBytes) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo, bool isShadowMap,
                                                 int& outSizeBytes) override;
    void DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes) override;
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace) override;
    RenderSurfaceHandle GetActiveRenderColorSurface() const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    // Resolves the multisampled depth buffer into the depth texture on hardware with the "RESZ"
    // format (d3d.hasRESZ; nothing without it): a point drawn with the texture on unit 0 while
    // the point size holds the value the driver takes as the resolve command.
    void ResolveDepthWithRESZ(TextureID texture);

    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int masterTextureLimit,
                         int usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                int height, TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t uploadFlags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth, TextureFormat format,
                         int mipCount, uint32_t uploadFlags) override;
    bool HasTexture(TextureID texture) const override;

    void BeginFrame() override;
    void EndFrame() override;
    bool IsOutsideFrame() const override;
    void PresentFrame() override;
    bool IsValidState() const override;
    void FinishRendering() override {}

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type) override;
    void ImmediateEnd() override;

    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;

    void BeforeDrawCall(bool immediateMode) override;
    RenderTextureFormat GetDefaultRenderTextureFormat() const override { return kRTFormatARGB32; }

    // ---- For the other Direct3D 9 parts ----
    // Sends a render state unless the cache already holds the value.
    void SetRenderStateCached(uint32_t state, uint32_t value);
    // Forgets every cached value and, with a device that is not lost, puts the shaders, culling,
    // software processing and local viewer back to their known starting values.
    void ResetD3D9StateCache();
    // Releases what a device reset must not find alive: the streaming buffers, the frame queries,
    // the Direct3D buffers of dynamic-usage meshes and the shared index buffer.
    void ReleaseDynamicResources();
    // The vertex declaration of interleaved vertices of the channel mask (made once per mask).
    D3D9::VertexDeclaration* GetVertexDeclaration(uint32_t channelMask);
    // The buffer's channels that feed texture coordinates and colour, for the fixed-function key.
    void ApplyVertexChannelsToKey(const ChannelBindings& bindings, uint32_t channelMask);
    // Null texture on every sampler that holds the texture (a render target is about to be drawn into).
    void UnbindTextureFromUnits(TextureID texture);
    bool ActiveTargetHasColor() const;
    TexturesD3D9& GetTextures() { return *m_Textures; }
    // Dynamic-usage meshes link themselves here to lose their buffer at a reset.
    void RegisterDynamicVBO(VBOD3D9* vbo);
    void UnregisterDynamicVBO(VBOD3D9* vbo);
    // The fixed-function key fields this device sets (the vertex pipeline of the next layer reads them).
    struct FixedFunctionKey
    {
        int textureUnitCount = 0;
        bool vertexColor = false;
        uint8_t texCoordSource[kMaxTextureCoordinateUnits] = {};
        uint8_t texGen[kMaxTextureCoordinateUnits] = {};
        uint8_t matrixKind[kMaxTextureCoordinateUnits] = {};
        uint8_t projectiveMatrix = 0;
        bool normalizeNormals = false;
        bool lighting = false;
        bool separateSpecular = false;
        int colorMaterial = 0;
    };
    const FixedFunctionKey& GetFixedFunctionKey() const { return m_Key; }
    // The fixed-function state the vertex pipeline applies: lights in eye space, the material
    // (diffuse, ambient, specular, emissive, then shininess), the ambient colour as set.
    const GfxVertexLight* GetLights() const { return m_Lights; }
    int GetActiveLightCount() const { return m_ActiveLightCount; }
    const float* GetMaterialValues() const { return m_Material; }
    const float* GetAmbientColor() const { return m_Ambient; }
    int GetNormalizationMode() const { return m_Normalization; }
    // The combiner pixel shader bound for fixed-function passes (null: stage states or none).
    void SetCombinerShader(const void* shader) { m_CombinerShader = shader; }
    const void* GetCombinerShader() const { return m_CombinerShader; }
    const float* GetTextureMatrix(int unit) const { return m_TextureMatrices[unit].GetPtr(); }
    // 0 none, else the texture ID bound on the Direct3D sampler numbering of units 0..19.
    TextureID GetUnitTexture(int unit) const { return m_Units[unit].texture; }

    static constexpr int kUnitCount = 20; // 16 pixel samplers, then the 4 vertex samplers
    static constexpr uint32_t kInvalidRenderState = 0xFFFFFFFFu;

protected:
    void InvalidateStateImpl() override;
    void SetBlendStateImpl(const DeviceBlendState& state, float alphaRef) override;
    void SetRasterStateImpl(const DeviceRasterState& state) override;
    void SetDepthStateImpl(const DeviceDepthState& state) override;
    void SetStencilStateImpl(const DeviceStencilState& state, int stencilRef) override;
    void SetUserBackfaceModeImpl(bool enable) override;
    void SetNormalizationBackfaceImpl(int normalization, bool backface) override;
    void SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) override;
    void SetTextureImpl(int unit, TextureID texture, TextureDimension dimension) override;
    void DisableTextureUnitImpl(int unit) override;
    void EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous) override;
    void DisableFogImpl() override;
    void DeleteTextureImpl(TextureID texture) override;
    void TranslateBlendState(DeviceBlendState& state) override;
    void TranslateDepthState(DeviceDepthState& state) override;
    void TranslateStencilState(DeviceStencilState& state) override;
    void TranslateRasterState(DeviceRasterState& state) override;

private:
    // The built-in matrices the bound vertex program's table binds, each as four vertex
    // constant registers.
    void SendBuiltinMatrices(D3D9::Device& device, const Matrix4x4f& worldView);
    struct TextureUnit
    {
        TextureID texture = -1;
        float bias = 1000000.0f;
    };

    void UpdateCullMode();
    void SendProjection();
    void LimitQueuedFrames();
    void ReleaseFrameQueries();

    // Render states by their Direct3D number (all of them are below 256).
    uint32_t m_RenderStates[256];
    int m_CullIndex = -1;
    uint32_t m_CullTable[3] = {D3D9::kCullNone, D3D9::kCullCW, D3D9::kCullCCW};
    float m_DepthBias = -1000.0f;
    float m_SlopeDepthBias = -1000.0f;
    int m_ScissorEnabled = -1;
    int m_ViewportRect[4] = {};
    int m_ScissorRect[4] = {};
    TextureUnit m_Units[kUnitCount];

    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    Matrix4x4f m_DeviceProjection;
    mutable Matrix4x4f m_WorldView;
    mutable uint32_t m_DirtyMatrices = 0;
    Matrix4x4f m_TextureMatrices[kMaxTextureCoordinateUnits];
    bool m_InvertProjection = false;
    bool m_UserBackface = false;
    bool m_ScaleBackface = false;
    int m_Normalization = 0;

    FixedFunctionKey m_Key;
    float m_Material[17] = {};
    float m_Ambient[4] = {-1, -1, -1, -1};
    GfxVertexLight m_Lights[8];
    int m_ActiveLightCount = 0;
    uint32_t m_SoftwareProcessingFlags = 0;
    bool m_SoftwareProcessingOn = false;
    bool m_VertexShaderBound = false;
    bool m_PixelShaderBound = false;
    const void* m_CombinerShader = nullptr;
    int m_LastGeneratedShaderChoice = -1;

    std::unique_ptr<TexturesD3D9> m_Textures;
    std::unique_ptr<RenderTexturesD3D9> m_RenderTextures;
    std::unique_ptr<ImmediateModeD3D9> m_Immediate;
    std::unique_ptr<D3D9VertexDeclarationCache> m_Declarations;
    std::unique_ptr<DynamicVBOD3D9> m_DynamicVBO;
    std::vector<VBOD3D9*> m_DynamicVBOs;
    std::vector<D3D9::Query*> m_FrameQueries;
};

// Loads Direct3D 9 (the reference rasterizer when `reference` is set), fills the caps and makes
// the device; null when the library cannot be loaded ("d3d: no D3D9 installed" in the product).
GfxDevice* CreateGfxDeviceD3D9(bool reference);
