#pragma once

// The one abstract graphics device through which the engine renders. Exactly one device exists
// while the player runs (device selection creates it, GfxDeviceSelection.h); every backend
// (OpenGL, Direct3D 9, Direct3D 11, null) derives from this class in a folder of its own.
//
// The base class owns what every device shares: the values of the built-in shader properties,
// the texture scale-and-offset bindings of the bound GPU programs, the frame statistics, the
// state objects made from descriptors (one per distinct descriptor, alive as long as the device)
// and the cache of the state last sent. The state setters below filter here, once for all
// devices: a call that would not change the cached value never reaches the backend, so callers
// may set state freely before every draw. A backend implements the protected *Impl hooks and sees
// only changes; InvalidateState forgets the cache so that the next call of each setter goes
// through again (after a context switch or a device reset).
//
// Main thread only, except CreateTextureID (the loading thread creates textures too).

#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <atomic>
#include <memory>
#include <string>

class BuiltinShaderParams;
class DynamicVBO;
class GpuProgram;
class GpuProgramParameters;
class ImageReference;
class Matrix4x4f;
class PropertySheet;
class ShaderErrors;
class VBO;
struct BuiltinMatrixParamBinding;
struct ChannelBindings;
struct ShaderCombinerStage;

// Texture units the device caches state for (and the most any device has).
const int kMaxSupportedTextureUnits = 16;
// Texture scale-and-offset bindings held for the bound programs; further ones are dropped.
const int kMaxTextureScaleOffsetBindings = 16;
// Units that take texture matrices and coordinate generation (and immediate texture coordinates).
const int kMaxTextureCoordinateUnits = 8;

// One "_ST" parameter of a bound program: where the tiling and offset of a texture property go.
struct TextureScaleOffsetBinding
{
    float value[4] = {1, 1, 0, 0}; // tiling x, tiling y, offset x, offset y
    int32_t programType = -1;      // GpuProgramType of the program that receives it
    int32_t location = -1;
    int32_t texturePropertyID = -1;
};

class GfxDevice
{
public:
    virtual ~GfxDevice();

    GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
    // Render code that differs between the OpenGL and Direct3D conventions asks this.
    bool UsesOpenGLConventions() const { return m_UsesOpenGLConventions; }
    // Direct3D 9: pixel-exact screen set-ups shift by half a pixel.
    bool UsesHalfTexelOffset() const { return m_UsesHalfTexelOffset; }

    // ---- State cache ----
    // Forgets every cached value (state objects, references, texture units, fog, backface and
    // lighting switches) and switches fog off, so the next Set of each reaches the backend.
    void InvalidateState();
    virtual void StateCheckpoint() {}

    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) = 0;
    virtual void SetInvertProjectionMatrix(bool enable) = 0;
    virtual bool GetInvertProjectionMatrix() const = 0;

    // ---- State objects ----
    // The device's object for the descriptor, made on first request and kept until the device
    // is destroyed; equal descriptors give the same pointer. Never null.
    virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state);
    virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state);
    virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state);
    virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state);

    // A null state is only recorded: nothing is applied until a real state is set.
    void SetBlendState(const DeviceBlendState* state, float alphaRef);
    void SetRasterState(const DeviceRasterState* state);
    void SetDepthState(const DeviceDepthState* state);
    void SetStencilState(const DeviceStencilState* state, int stencilRef);
    // Flips the winding that counts as front (GL.SetRevertBackfacing, cube-map faces).
    void SetUserBackfaceMode(bool enable);

    const DeviceBlendState* GetCurrentBlendState() const { return m_State.blend; }
    const DeviceDepthState* GetCurrentDepthState() const { return m_State.depth; }
    const DeviceStencilState* GetCurrentStencilState() const { return m_State.stencil; }
    const DeviceRasterState* GetCurrentRasterState() const { return m_State.raster; }
    bool GetUserBackfaceMode() const { return m_State.userBackface == 1; }

    // ---- Transforms ----
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    // Also resets the world matrix to identity.
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    // view × world.
    virtual void GetWorldViewMatrix(Matrix4x4f& outMatrix) const = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual const Matrix4x4f& GetViewMatrix() const = 0;
    // The matrix passed to SetProjectionMatrix.
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;
    // As sent to the API (see CalculateDeviceProjectionMatrix).
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const = 0;
    // normalization: the scale bits of the transform type (0 none, 2 uniform, 4 non-uniform);
    // backface: the transform mirrors.
    void SetNormalizationBackface(int normalization, bool backface);

    // ---- Fixed-function lighting, material and colour ----
    void SetFFLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial);
    // Shininess is clamped to 0..1 and scaled by 128 for the API.
    virtual void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                             const float emissive[4], float shininess) = 0;
    virtual void SetColor(const float color[4]) = 0;

    // ---- Viewport and scissor (pixels of the active target, origin bottom-left) ----
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void GetViewport(int outRect[4]) const = 0;
    virtual void SetScissorEnabled(bool enable) = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    virtual void GetScissorRect(int outRect[4]) const = 0;

    // ---- Textures and combiners ----
    // An invalid handle when the device cannot express the stages; the pass then falls back.
    virtual TextureCombinersHandle CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                          const PropertySheet* props, bool hasVertexColorOrLighting,
                                                          bool usesSeparateSpecular) = 0;
    // Deletes the combiners and invalidates the caller's handle.
    virtual void DeleteTextureCombiners(TextureCombinersHandle& combiners) = 0;
    virtual void SetTextureCombiners(TextureCombinersHandle combiners, const PropertySheet* props) = 0;

    // Units at or above kMaxSupportedTextureUnits are refused with an error.
    void SetTexture(int unit, TextureID texture, TextureDimension dimension);
    void DisableTextureUnit(int unit);
    // filter: 0 point, 1 bilinear, 2 trilinear; wrap: 0 repeat, 1 clamp. Anisotropy is clamped to
    // the caps' maximum; trilinear without mip maps is bilinear.
    virtual void SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap,
                                  int anisoLevel, bool hasMipMap) = 0;
    virtual void SetTextureBias(int unit, float bias) = 0;
    // Units 0..7; while a vertex program is active, coordinate generation is off.
    virtual void SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                                     const float matrix[16]) = 0;

    // ---- GPU programs ----
    // Builds a program of this device's kind from a text whose prefix names this renderer; the
    // program cache (CreateGpuProgram, GpuProgram.h) calls it once per distinct text. Build
    // failures go to `errors` and mark the program not supported; null when the device makes no
    // programs of that kind.
    virtual GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors) { return nullptr; }
    // Binds the programs (null: the fixed-function path for that stage), empties the
    // scale-and-offset bindings and applies the programs' parameter values.
    virtual void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                            const PropertySheet* props) = 0;
    virtual bool IsShaderActive(ShaderType type) const = 0;
    // Every GPU program's destructor calls this; the device drops any binding of the program.
    virtual void ForgetGpuProgram(GpuProgram* program) = 0;

    // ---- Lights and fog ----
    // Switches off the lights from `firstLight` to the caps' light count.
    virtual void DisableLights(int firstLight) = 0;
    virtual void SetLight(int light, const GfxVertexLight& data) = 0;
    virtual void SetAmbient(const float ambient[4]) = 0;
    void EnableFog(const GfxFogParams& fog);
    void DisableFog();
    // The fog values last sent; mode kFogUnknown before the first.
    const GfxFogParams& GetFogParams() const { return m_FogParams; }

    // ---- Vertex buffers ----
    virtual VBO* CreateVBO() = 0;
    // Null is ignored.
    virtual void DeleteVBO(VBO* vbo) = 0;
    // Created on first use, owned by the device.
    virtual DynamicVBO& GetDynamicVBO() = 0;

    // ---- Render surfaces ----
    // textureID: the render texture's name, or 0 for a depth-only format. Null handle on
    // failure; the size goes into the render-surface memory statistic.
    virtual RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                         RenderTextureFormat format, bool isPowerOfTwo,
                                                         bool isCubemap, bool hasMipMaps, int& outSizeBytes) = 0;
    virtual RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                         DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                         bool isShadowMap, int& outSizeBytes) = 0;
    // Subtracts the size, destroys the surface and nulls the handle.
    virtual void DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes) = 0;
    // Null handles mean the back buffer; on success the cached blend state is forgotten.
    virtual bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace) = 0;
    virtual RenderSurfaceHandle GetActiveRenderColorSurface() const = 0;
    virtual RenderSurfaceHandle GetActiveRenderDepthSurface() const = 0;
    // False when either side exceeds the caps' maximum render-texture size (the formats are not
    // read). Render-texture creation halves a power-of-two size until this answers true.
    virtual bool IsRenderTextureSizeSupported(int width, int height, RenderTextureFormat format,
                                              DepthBufferFormat depthFormat) const;
    // A render texture became active (true) or was just created (false).
    virtual void SetRenderSurfaceHint(RenderSurfaceHandle handle, bool active) {}

    // ---- Textures ----
    // A new texture name: an atomic increment of the device's counter, so the first name is 1.
    // May be called from the loading thread. Devices that name no textures answer 0.
    virtual TextureID CreateTextureID();
    // dimension must be 2D.
    virtual void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width,
                                 int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                 int masterTextureLimit, int usageMode) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                                        int width, int height, TextureFormat format) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                   TextureFormat format, int mipCount, uint32_t uploadFlags) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                                 TextureFormat format, int mipCount, uint32_t uploadFlags) = 0;
    virtual bool HasTexture(TextureID texture) const = 0;
    // Also forgets every texture-unit binding of that name.
    void DeleteTexture(TextureID texture);

    // ---- Frames ----
    // Start of rendering a frame (Direct3D 9 recovers a lost device first).
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // True on Direct3D 9 while no frame is open.
    virtual bool IsOutsideFrame() const = 0;
    // Shows the back buffer; a device that reports loss becomes invalid.
    virtual void PresentFrame() = 0;
    // False while the device is lost: the player then skips rendering.
    virtual bool IsValidState() const = 0;
    // Waits for the GPU where the API needs it.
    virtual void FinishRendering() = 0;

    // ---- Immediate mode ----
    virtual void ImmediateVertex(float x, float y, float z) = 0;
    virtual void ImmediateNormal(float x, float y, float z) = 0;
    virtual void ImmediateColor(float r, float g, float b, float a) = 0;
    virtual void ImmediateTexCoordAll(float x, float y, float z) = 0;
    // Units above 7 log "Invalid unit for texcoord" and are ignored.
    virtual void ImmediateTexCoord(int unit, float x, float y, float z) = 0;
    virtual void ImmediateBegin(GfxPrimitiveType type) = 0;
    virtual void ImmediateEnd() = 0;

    // ---- Read-back ----
    // RGBA 8-bit pixels of the active colour target, bottom row first.
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) = 0;
    // Into an RGB24 or ARGB32 image; outside the active target: "Trying to read pixel out of bounds".
    virtual bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                               int destY) = 0;
    // Copies a rectangle of the active target into the render texture (the depth is not read).
    virtual void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                       int width, int height) = 0;

    // Applies what is pending before a draw: matrices, built-in matrix parameters and the
    // scale-and-offset bindings.
    virtual void BeforeDrawCall(bool immediateMode) = 0;
    // What kRTFormatDefault resolves to.
    virtual RenderTextureFormat GetDefaultRenderTextureFormat() const { return kRTFormatARGB32; }

    // ---- Base state ----
    BuiltinShaderParams& GetBuiltinParamValues() { return *m_BuiltinParamValues; }
    const BuiltinShaderParams& GetBuiltinParamValues() const { return *m_BuiltinParamValues; }

    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    // Called by the screen manager after every resolution change.
    void SetBackBufferStats(int width, int height, int colorBytesPerPixel, int frontBytesPerPixel,
                            int depthBytesPerPixel, int samples);

    // Appends one binding per scale-and-offset parameter of the program while fewer than
    // kMaxTextureScaleOffsetBindings are held; further ones are dropped.
    void AddTextureScaleOffsetBindings(const GpuProgramParameters& params, int programType);
    // The same for one parameter; false when the list is full.
    bool AddTextureScaleOffsetBinding(int programType, int location, int texturePropertyID);
    // Writes the value into every binding of that texture property; -1 does nothing.
    void SetTextureScaleOffsetValue(int texturePropertyID, const float value[4]);
    // SetShaders empties the list before the new programs add theirs.
    void ClearTextureScaleOffsetBindings() { m_TextureScaleOffsetBindingCount = 0; }
    int GetTextureScaleOffsetBindingCount() const { return m_TextureScaleOffsetBindingCount; }
    const TextureScaleOffsetBinding& GetTextureScaleOffsetBinding(int index) const
    {
        return m_TextureScaleOffsetBindings[index];
    }

    // The built-in matrix table (kBuiltinGpuMatrixParamCount entries, GpuProgram.h) of the bound vertex program,
    // or the default table of unused entries while none is bound.
    const BuiltinMatrixParamBinding* GetBuiltinMatrixParams() const { return m_BuiltinMatrixParams; }
    // Null restores the default table.
    void SetBuiltinMatrixParams(const BuiltinMatrixParamBinding* table);

    // -1 (driver default) unless a script sets it; clamped to -1..10.
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    void SetMaxBufferedFrames(int frames);

    // The texture bound to a unit as this cache knows it (0 when none or unknown).
    TextureID GetBoundTexture(int unit) const;

protected:
    explicit GfxDevice(GfxDeviceRenderer renderer);

    // ---- Hooks of the filtered setters: called only when the value changes ----
    // Forget the backend's own caches and switch fog off in the API; the base cache is already
    // forgotten, and is set to fog off afterwards.
    virtual void InvalidateStateImpl() = 0;
    virtual void SetBlendStateImpl(const DeviceBlendState& state, float alphaRef) = 0;
    virtual void SetRasterStateImpl(const DeviceRasterState& state) = 0;
    virtual void SetDepthStateImpl(const DeviceDepthState& state) = 0;
    virtual void SetStencilStateImpl(const DeviceStencilState& state, int stencilRef) = 0;
    virtual void SetUserBackfaceModeImpl(bool enable) = 0;
    virtual void SetNormalizationBackfaceImpl(int normalization, bool backface) = 0;
    virtual void SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) = 0;
    virtual void SetTextureImpl(int unit, TextureID texture, TextureDimension dimension) = 0;
    virtual void DisableTextureUnitImpl(int unit) = 0;
    // `previous` is the fog cache before this call (mode kFogUnknown after InvalidateState), so
    // a backend sends only the fields that changed.
    virtual void EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous) = 0;
    virtual void DisableFogImpl() = 0;
    virtual void DeleteTextureImpl(TextureID texture) = 0;

    // Fills the API values of a state object that is being made (once per descriptor). The base
    // leaves them at zero; a device that keeps API values in its state objects overrides these.
    virtual void TranslateBlendState(DeviceBlendState& state) {}
    virtual void TranslateDepthState(DeviceDepthState& state) {}
    virtual void TranslateStencilState(DeviceStencilState& state) {}
    virtual void TranslateRasterState(DeviceRasterState& state) {}

    // For backends whose own API calls overwrite state behind the cache (a clear that forces the
    // colour mask, a render-target switch): the next Set of that kind goes through again.
    void ForgetBlendState() { m_State.blend = nullptr; m_State.blendKnown = false; }
    void ForgetDepthState() { m_State.depth = nullptr; m_State.depthKnown = false; }
    void ForgetTextureUnit(int unit);
    // For a backend that binds a texture without knowing which target the unit has switched on
    // (OpenGL while a fragment program is bound): the texture stays known, but the next SetTexture
    // or DisableTextureUnit of the unit goes through, even with the same texture and dimension.
    void ForgetTextureUnitTarget(int unit);

    GfxDeviceRenderer m_Renderer;
    bool m_UsesOpenGLConventions = false;
    bool m_UsesHalfTexelOffset = false;
    int m_MaxBufferedFrames = -1;

private:
    // What the base last passed to the hooks. A "known" flag is false after InvalidateState, so
    // that even a null or default value goes through once.
    struct StateCache
    {
        const DeviceBlendState* blend = nullptr;
        float alphaRef = 0;
        bool blendKnown = false;
        const DeviceDepthState* depth = nullptr;
        bool depthKnown = false;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = 0;
        bool stencilKnown = false;
        const DeviceRasterState* raster = nullptr;
        bool rasterKnown = false;
        int userBackface = -1; // -1 unknown, else 0 or 1
        int normalization = -1;
        int backface = -1;
        int lighting = -1;
        int separateSpecular = -1;
        int colorMaterial = -1;
        TextureID textures[kMaxSupportedTextureUnits];
        int textureDimensions[kMaxSupportedTextureUnits];

        void Invalidate();
    };

    StateCache m_State;
    GfxFogParams m_FogParams;

    std::unique_ptr<BuiltinShaderParams> m_BuiltinParamValues;
    TextureScaleOffsetBinding m_TextureScaleOffsetBindings[kMaxTextureScaleOffsetBindings];
    int m_TextureScaleOffsetBindingCount = 0;
    const BuiltinMatrixParamBinding* m_BuiltinMatrixParams = nullptr;
    GfxDeviceStats m_Stats;
    std::atomic<TextureID> m_TextureIDCounter{0};

    // One ordered map per kind, keyed by the whole descriptor.
    struct StateObjectCache;
    std::unique_ptr<StateObjectCache> m_StateObjects;
};

// The current device; GetGfxDevice must not be called while none exists (IsGfxDeviceCreated).
GfxDevice& GetGfxDevice();
GfxDevice* GetGfxDevicePointer();
// Installs the device as the current one without taking ownership (device selection owns the
// device it creates; tests install their own). Null clears it.
void SetGfxDevice(GfxDevice* device);
