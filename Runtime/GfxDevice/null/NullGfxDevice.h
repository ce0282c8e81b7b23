/*
 * Declares a graphics device whose operations accept their arguments and drop them. Setters have
 * empty bodies, so getters give fixed answers that do not depend on earlier calls. Operations that
 * report success return true, and those that create something return either a shared member, a
 * placeholder handle or an empty value. Only the vertex buffer objects are really allocated, and
 * the few methods that need more than a line are defined in the source file. The state objects and
 * the dynamic buffer belong to the device, so what callers hold of them ends with it.
 */
#pragma once

// The device of batch mode: it lets the whole engine run without a window or a graphics API.
// Every operation answers at once, no pixel is ever produced, and what the engine reads back is
// harmless: zero matrices, texture name 0, no render surfaces. Creation cannot fail.

#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

// Forward declarations are enough here, as the structure is only taken by reference and the
// dynamic buffer is held by pointer.
struct GraphicsCaps;
class NullDynamicVBO;

// Overrides the device interface without tracking state. A setter that is given a body here needs
// its getter changed as well, or the two will disagree.
class NullGfxDevice : public GfxDevice
{
public:
    NullGfxDevice();
    // Defined in the source file, where NullDynamicVBO is a complete type: the unique_ptr member
    // cannot delete an incomplete one.
    ~NullGfxDevice() override;

    void StateCheckpoint() override {}
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override {}
    void SetInvertProjectionMatrix(bool enable) override {}
    // Stays false even after SetInvertProjectionMatrix(true).
    bool GetInvertProjectionMatrix() const override { return false; }

    // One fixed object of each kind, whatever the descriptor.
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override { return &m_BlendState; }
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override { return &m_DepthState; }
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override { return &m_StencilState; }
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override { return &m_RasterState; }

    // The matrices are not kept; the getters answer zero matrices.
    void SetWorldMatrix(const Matrix4x4f& matrix) override {}
    void SetViewMatrix(const Matrix4x4f& matrix) override {}
    void SetProjectionMatrix(const Matrix4x4f& matrix) override {}
    // Fills the caller's matrix, so it never stays uninitialised; the getters below return a
    // reference to a member instead, valid as long as the device.
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override { outMatrix.SetZero(); }
    const Matrix4x4f& GetWorldMatrix() const override { return m_ZeroMatrix; }
    const Matrix4x4f& GetViewMatrix() const override { return m_ZeroMatrix; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_ZeroMatrix; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_ZeroMatrix; }

    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                     const float emissive[4], float shininess) override
    {
    }
    void SetColor(const float color[4]) override {}
    void SetViewport(int x, int y, int width, int height) override {}
    void GetViewport(int outRect[4]) const override;
    void SetScissorEnabled(bool enable) override {}
    // False even after SetScissorEnabled(true), while GetScissorRect still gives a rectangle.
    bool IsScissorEnabled() const override { return false; }
    void SetScissorRect(int x, int y, int width, int height) override {}
    void GetScissorRect(int outRect[4]) const override;

    // A valid handle that stands for no object (the device's own address); never read.
    TextureCombinersHandle CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                  const PropertySheet* props, bool hasVertexColorOrLighting,
                                                  bool usesSeparateSpecular) override
    {
        // Different stages all get this same handle, so comparing handles does not tell combiners
        // apart. It owns nothing.
        return TextureCombinersHandle(this);
    }
    // Only the caller's handle is reset. Nothing may be freed here, because the handle holds the
    // device's own address.
    void DeleteTextureCombiners(TextureCombinersHandle& combiners) override { combiners = TextureCombinersHandle(); }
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

    void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props) override
    {
    }
    // False for each type, also right after SetShaders, which keeps no program.
    bool IsShaderActive(ShaderType type) const override { return false; }
    // Nothing to drop, since SetShaders stores no pointer to a program.
    void ForgetGpuProgram(GpuProgram* program) override {}

    void DisableLights(int firstLight) override {}
    void SetLight(int light, const GfxVertexLight& data) override {}
    void SetAmbient(const float ambient[4]) override {}

    // Allocates a new object on each call; the caller hands it back through DeleteVBO, which
    // deletes it.
    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    // Unlike CreateVBO, this lends one shared object that the device owns, so the caller must not
    // delete it.
    DynamicVBO& GetDynamicVBO() override;

    // No surfaces: a null handle and a size of 0 bytes.
    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                                 bool isPowerOfTwo, bool isCubemap, bool hasMipMaps,
                                                 int& outSizeBytes) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo, bool isShadowMap,
                                                 int& outSizeBytes) override;
    // The handle is left as it was. There is no surface to free, because both creation functions
    // return empty handles.
    void DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes) override {}
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace) override
    {
        // Reports success for any pair of handles, empty ones included, so a caller does not take
        // its failure path. The getters below still answer with empty handles.
        return true;
    }
    RenderSurfaceHandle GetActiveRenderColorSurface() const override { return RenderSurfaceHandle(); }
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return RenderSurfaceHandle(); }

    // Always 0: the null device names no textures.
    TextureID CreateTextureID() override { return 0; }
    // The pixel data is never read, so neither its size nor its format matters; the same holds for
    // the other uploads.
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
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags) override
    {
    }
    // False for each name, even one that has just been passed to an upload, because no upload is
    // recorded.
    bool HasTexture(TextureID texture) const override { return false; }

    void BeginFrame() override {}
    void EndFrame() override {}
    // The frame is not tracked: the answer is false before BeginFrame and after EndFrame too, so
    // code that tests it behaves as if inside a frame.
    bool IsOutsideFrame() const override { return false; }
    void PresentFrame() override {}
    // The device can never be lost, so the player loop's validity test passes whenever this device
    // is current.
    bool IsValidState() const override { return true; }
    void FinishRendering() override {}

    // Immediate-mode calls collect nothing, so a begin without its end leaves no state behind.
    void ImmediateVertex(float x, float y, float z) override {}
    void ImmediateNormal(float x, float y, float z) override {}
    void ImmediateColor(float r, float g, float b, float a) override {}
    void ImmediateTexCoordAll(float x, float y, float z) override {}
    void ImmediateTexCoord(int unit, float x, float y, float z) override {}
    void ImmediateBegin(GfxPrimitiveType type) override {}
    void ImmediateEnd() override {}

    // True, leaving the destination untouched.
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override { return true; }
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override
    {
        // Success without a write: the image keeps its earlier contents, so a caller that needs
        // defined pixels has to fill it beforehand.
        return true;
    }
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override
    {
    }
    // No matrices or state wait to be sent before a draw.
    void BeforeDrawCall(bool immediateMode) override {}

protected:
    // The protected hooks for state changes end here. They are empty because there is no API state
    // to bring into line with the requested one.
    void InvalidateStateImpl() override {}
    void SetBlendStateImpl(const DeviceBlendState& state, float alphaRef) override {}
    void SetRasterStateImpl(const DeviceRasterState& state) override {}
    void SetDepthStateImpl(const DeviceDepthState& state) override {}
    void SetStencilStateImpl(const DeviceStencilState& state, int stencilRef) override {}
    void SetUserBackfaceModeImpl(bool enable) override {}
    void SetNormalizationBackfaceImpl(int normalization, bool backface) override {}
    void SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) override {}
    void SetTextureImpl(int unit, TextureID texture, TextureDimension dimension) override {}
    void DisableTextureUnitImpl(int unit) override {}
    void EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous) override {}
    void DisableFogImpl() override {}
    // Needs no work, as CreateTextureID hands out no names of its own.
    void DeleteTextureImpl(TextureID texture) override {}

private:
    // The four state members are set once, in the constructor, and lent out by address through the
    // Create functions. Two different descriptors therefore give the same pointer, and callers
    // must neither delete it nor use it after the device is gone.
    DeviceBlendState m_BlendState;
    DeviceDepthState m_DepthState;
    DeviceStencilState m_StencilState;
    DeviceRasterState m_RasterState;
    // Four getters return a reference to this one member, so writing to it would change all of
    // their answers at once.
    Matrix4x4f m_ZeroMatrix;
    // Empty until the first GetDynamicVBO, so a run that never asks for dynamic geometry allocates
    // nothing.
    std::unique_ptr<NullDynamicVBO> m_DynamicVBO;
};

// The null device's caps: "Null Device", no programs, no render textures (maximum size 0), two
// texture units; logs its summary block.
void FillGraphicsCapsNull(GraphicsCaps& caps);

// Fills the global caps, makes the device and installs its frame into the player loop (begin, end,
// present and validity reach the current device). Never null. The caller owns the device.
GfxDevice* CreateNullGfxDevice();
