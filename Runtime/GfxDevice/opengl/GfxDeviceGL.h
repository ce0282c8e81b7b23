#pragma once

// The OpenGL device: the fixed-function OpenGL 1.x pipeline plus the extensions the caps found,
// on the contexts of the context layer (PlatformDependent/GLContext). Every OpenGL call goes
// through the resolved entry-point table (GLEntryPoints.h), so tests can count what reaches the
// driver. The base device drops repeated state objects; this device keeps a finer copy of what it
// sent (GLStateCache.h) and sends only the fields that change.
//
// What OpenGL can express of a pass's combiner stages, and their translation into texture
// environments, is TextureCombinersGL.h. Render textures are RenderTextureGL.h; texture uploads
// TexturesGL.h, with the decisions they share with other devices in TextureUploadRules.h. GPU
// programs (ARB and GLSL, with their fog variants) are GpuProgramsGL.h, bound through
// GpuProgramBindingGL.h; vertex buffers are VBOGL.h and DynamicVBOGL.h, attaching their channels
// through the vertex-array state of VertexArraysGL.h.
//
// Main thread only, except CreateTextureID.

#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLStateCache.h"
#include "Runtime/GfxDevice/opengl/GpuProgramBindingGL.h"
#include "Runtime/GfxDevice/opengl/VertexArraysGL.h"
#include "Runtime/Math/Matrix4x4.h"

class RenderTextureGL;

class GfxDeviceGL : public GfxDevice
{
public:
    // The context layer's master context must be current and the caps filled.
    GfxDeviceGL();
    ~GfxDeviceGL() override;

    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool enable) override {}
    bool GetInvertProjectionMatrix() const override { return false; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_WorldMatrix; }
    const Matrix4x4f& GetViewMatrix() const override { return m_ViewMatrix; }
    // Read back from OpenGL into one buffer of the device: every call overwrites it.
    const Matrix4x4f& GetProjectionMatrix() const override;
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return GetProjectionMatrix(); }

    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                     const float emissive[4], float shininess) override;
    void SetColor(const float color[4]) override;

    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorEnabled(bool enable) override;
    bool IsScissorEnabled() const override { return m_Cache.scissorEnabled == 1; }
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

    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors) override;
    void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props) override;
    bool IsShaderActive(ShaderType type) const override { return m_Programs.IsShaderActive(type); }
    void ForgetGpuProgram(GpuProgram* program) override { m_Programs.ForgetGpuProgram(program); }

    void DisableLights(int firstLight) override;
    void SetLight(int light, const GfxVertexLight& data) override;
    void SetAmbient(const float ambient[4]) override;

    // Buffer objects when the driver has them, else buffers drawing from system memory.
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

    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int masterTextureLimit,
                         int usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                int height, TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t uploadFlags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags) override;
    bool HasTexture(TextureID texture) const override;

    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() const override { return false; }
    void PresentFrame() override;
    bool IsValidState() const override { return true; }
    void FinishRendering() override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    // Besides the shared primitive types, 4 draws a line strip (counted as nothing).
    void ImmediateBegin(GfxPrimitiveType type) override;
    void ImmediateEnd() override;

    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override;
    // Reads only when the rectangle lies inside the active target and fits the image at (destX,
    // destY); otherwise logs "Trying to read pixel out of bounds" and answers false.
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall(bool immediateMode) override;

    // The size of the active target in pixels: the back buffer the screen manager reported
    // (SetBackBufferStats) while no render texture is active.
    void GetActiveRenderTargetSize(int& outWidth, int& outHeight) const;

    // SetTexture on unit 0, and unit 0 the active unit even when the base dropped the bind as
    // redundant: what texture uploads and render surfaces need before their texture calls.
    void BindTextureToUnit0(TextureID texture, TextureDimension dimension);

    // What vertex buffers bind and enable, filtered by what was sent last.
    VertexArraysGL& GetVertexArrays() { return m_VertexArrays; }
    // The GPU programs bound in the vertex and fragment slots.
    GpuProgramBindingGL& GetProgramBinding() { return m_Programs; }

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

private:
    void ApplyFrontFace();
    // Selects the unit when there is more than one.
    void ActivateTextureUnit(int unit);
    // Enables the dimension's target on the active unit, disabling the one enabled before.
    void EnableTextureTarget(int unit, TextureDimension dimension);
    void DisableTextureTargets(int unit);
    void ApplyCombinerWords(int unit, uint32_t rgbCombiner, uint32_t alphaCombiner);
    // Made on first use.
    RenderTextureGL& GetRenderTextures();

    GLStateCache m_Cache;
    Matrix4x4f m_WorldMatrix;
    Matrix4x4f m_ViewMatrix;
    mutable Matrix4x4f m_ProjectionReadback;
    int m_Viewport[4] = {0, 0, 0, 0};
    int m_ScissorRect[4] = {0, 0, 0, 0};
    // True while a depth render texture is the colour target: colour writes and clears are dropped.
    bool m_ActiveColorIsDepth = false;

    int m_ImmediateMode = 0;
    int m_ImmediateVertices = 0;

    std::unique_ptr<DynamicVBO> m_DynamicVBO;
    VertexArraysGL m_VertexArrays;
    GpuProgramBindingGL m_Programs{*this};
    std::unique_ptr<RenderTextureGL> m_RenderTextures;
};

// The device factory that device selection calls on "force-opengl" and when Direct3D 9 fails:
// makes the context layer's master context current, fills the caps, and answers the new device,
// or null when no context can be made or the caps find OpenGL unusable.
GfxDevice* CreateGfxDeviceGL();
