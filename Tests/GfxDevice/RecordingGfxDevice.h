#pragma once

// A graphics device for tests: it records every call that reaches it, in order, and otherwise
// behaves like a plain device (it keeps the matrices, viewport and scissor it is given, names
// textures through the base's counter, hands out recording vertex buffers). Like a device that
// copies texels, every texture upload reads all the bytes its arguments claim (every level, face
// and slice at the sizes given), so under the address sanitizer an upload that claims more than
// its caller holds fails where it is made. The state setters of the base class filter before
// they reach it, so a recorded Set* call is one that a real device would have sent to its
// graphics API. The *Impl hooks are public here so that a test or benchmark can also call them
// unfiltered.
//
// Install it as the current device with SetGfxDevice (ScopedCurrentGfxDevice does both ways).

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"

enum class GfxCall
{
    InvalidateState,
    Clear,
    SetInvertProjectionMatrix,
    SetBlendState,
    SetRasterState,
    SetDepthState,
    SetStencilState,
    SetUserBackfaceMode,
    SetWorldMatrix,
    SetViewMatrix,
    SetProjectionMatrix,
    SetNormalizationBackface,
    SetFFLighting,
    SetMaterial,
    SetColor,
    SetViewport,
    SetScissorEnabled,
    SetScissorRect,
    CreateTextureCombiners,
    DeleteTextureCombiners,
    SetTextureCombiners,
    SetTexture,
    DisableTextureUnit,
    SetTextureParams,
    SetTextureBias,
    SetTextureTransform,
    SetShaders,
    ForgetGpuProgram,
    DisableLights,
    SetLight,
    SetAmbient,
    EnableFog,
    DisableFog,
    CreateVBO,
    DeleteVBO,
    CreateRenderColorSurface,
    CreateRenderDepthSurface,
    DestroyRenderSurface,
    SetRenderTargets,
    UploadTexture2D,
    UploadTextureSubData2D,
    UploadTextureCube,
    UploadTexture3D,
    DeleteTexture,
    BeginFrame,
    EndFrame,
    PresentFrame,
    FinishRendering,
    ImmediateVertex,
    ImmediateNormal,
    ImmediateColor,
    ImmediateTexCoordAll,
    ImmediateTexCoord,
    ImmediateBegin,
    ImmediateEnd,
    CaptureScreenshot,
    ReadbackImage,
    GrabIntoRenderTexture,
    BeforeDrawCall,
    // Calls into the recording vertex buffers.
    DrawVBO,
    DrawCustomIndexed,
    DrawChunk,
};

// One call: integer and float arguments in the order the operation takes them, a pointer
// argument (state object, program, buffer) and, for matrix calls, the matrix. Texture uploads
// also keep how many bytes of their data the arguments claim and a checksum of those bytes.
struct RecordedGfxCall
{
    GfxCall call;
    int32_t ints[8] = {};
    float floats[4] = {};
    const void* pointer = nullptr;
    Matrix4x4f matrix;
    int64_t claimedBytes = 0;
    uint32_t checksum = 0;
};

class RecordingVBO;
class RecordingDynamicVBO;

class RecordingGfxDevice : public GfxDevice
{
public:
    explicit RecordingGfxDevice(GfxDeviceRenderer renderer = kGfxRendererOpenGL);
    ~RecordingGfxDevice() override;

    // ---- What was recorded ----
    const std::vector<RecordedGfxCall>& GetCalls() const { return m_Calls; }
    int Count(GfxCall call) const;
    // The last recorded call of that kind; fails the test when there is none.
    const RecordedGfxCall& Last(GfxCall call) const;
    void ClearCalls() { m_Calls.clear(); }
    // Number of state objects made (once per distinct descriptor).
    int GetTranslatedStateCount() const { return m_TranslatedStates; }

    // What IsValidState answers (a lost device in tests).
    void SetValidState(bool valid) { m_ValidState = valid; }

    // ---- The interface ----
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
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_Projection; }

    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                     const float emissive[4], float shininess) override;
    void SetColor(const float color[4]) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorEnabled(bool enable) override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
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

    void DisableLights(int firstLight) override;
    void SetLight(int light, const GfxVertexLight& data) override;
    void SetAmbient(const float ambient[4]) override;

    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO& GetDynamicVBO() override;
    RecordingDynamicVBO& GetRecordingDynamicVBO();

    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                                 bool isPowerOfTwo, bool isCubemap, bool hasMipMaps,
                                                 int& outSizeBytes) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo, bool isShadowMap,
                                                 int& outSizeBytes) override;
    void DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes) override;
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace) override;
    RenderSurfaceHandle GetActiveRenderColorSurface() const override { return m_ActiveColor; }
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return m_ActiveDepth; }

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

    void BeginFrame() override;
    void EndFrame() override;
    bool IsOutsideFrame() const override { return false; }
    void PresentFrame() override;
    bool IsValidState() const override { return m_ValidState; }
    void FinishRendering() override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type) override;
    // Counts the gathered vertices in the statistics as a real device does.
    void ImmediateEnd() override;

    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall(bool immediateMode) override;

    // ---- The hooks behind the filtering setters ----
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

    // Backends forget what their own API calls overwrote; tests reach the base's forgetting here.
    using GfxDevice::ForgetBlendState;
    using GfxDevice::ForgetDepthState;
    using GfxDevice::ForgetTextureUnit;

    RecordedGfxCall& Record(GfxCall call);

protected:
    void TranslateBlendState(DeviceBlendState& state) override { ++m_TranslatedStates; }
    void TranslateDepthState(DeviceDepthState& state) override { ++m_TranslatedStates; }
    void TranslateStencilState(DeviceStencilState& state) override { ++m_TranslatedStates; }
    void TranslateRasterState(DeviceRasterState& state) override { ++m_TranslatedStates; }

private:
    std::vector<RecordedGfxCall> m_Calls;
    int m_TranslatedStates = 0;
    bool m_ValidState = true;
    bool m_InvertProjection = false;
    bool m_ScissorEnabled = false;
    int m_Viewport[4] = {};
    int m_ScissorRect[4] = {};
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    GpuProgramParameters* m_VertexProgram = nullptr;
    GpuProgramParameters* m_FragmentProgram = nullptr;
    std::vector<TextureID> m_Textures;
    RenderSurfaceHandle m_ActiveColor;
    RenderSurfaceHandle m_ActiveDepth;
    int m_NextSurface = 1;
    GfxPrimitiveType m_ImmediateType = kPrimitiveTriangles;
    int m_ImmediateVertices = 0;
    RecordingDynamicVBO* m_DynamicVBO = nullptr;
};

// A mesh buffer that keeps what it is given (the stream record and index data, handed back
// through GetVertexStreamData and GetIndexData) and records its draws on its device.
class RecordingVBO : public VBO
{
public:
    explicit RecordingVBO(RecordingGfxDevice& device) : m_Device(device) {}

    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override;
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override;
    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override { m_IndexDataLent = false; }
    size_t GetRuntimeMemorySize() const override { return 0; }

    bool IsIndexDataLent() const { return m_IndexDataLent; }
    const VertexStreamData& GetVertexData() const { return m_VertexData; }
    const IndexBufferData& GetIndexDataRecord() const { return m_IndexData; }

private:
    RecordingGfxDevice& m_Device;
    VertexStreamData m_VertexData;
    IndexBufferData m_IndexData;
    bool m_HasVertexData = false;
    bool m_HasIndexData = false;
    bool m_IndexDataLent = false;
};

// The streaming buffer: lends chunks from growing scratch buffers, keeps the last released chunk
// (its vertices and indices as written) and records its draws on its device.
class RecordingDynamicVBO : public DynamicVBO
{
public:
    explicit RecordingDynamicVBO(RecordingGfxDevice& device) : m_Device(device) {}

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                  void** outVertices, uint16_t** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    // Records the draw when there is a chunk to draw, with its statistics.
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override;

    // The last released chunk.
    const uint8_t* GetChunkVertices() const { return m_Vertices.data(); }
    const uint16_t* GetChunkIndices() const { return m_Indices.data(); }
    // When false, the next GetChunk fails (a device that cannot provide memory).
    void SetCanLend(bool canLend) { m_CanLend = canLend; }

private:
    RecordingGfxDevice& m_Device;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
    bool m_CanLend = true;
};

// Makes the device current for a scope and restores the previous one.
class ScopedCurrentGfxDevice
{
public:
    explicit ScopedCurrentGfxDevice(GfxDevice& device) : m_Previous(GetGfxDevicePointer()) { SetGfxDevice(&device); }
    ~ScopedCurrentGfxDevice() { SetGfxDevice(m_Previous); }
    ScopedCurrentGfxDevice(const ScopedCurrentGfxDevice&) = delete;
    ScopedCurrentGfxDevice& operator=(const ScopedCurrentGfxDevice&) = delete;

private:
    GfxDevice* m_Previous;
};
