/*
 * Turns graphics calls into entries of one growing log, m_Calls, that a test can count and look up
 * afterwards; nothing is drawn. A call adds its entry through Record, fills in the arguments worth
 * checking and, where a getter or a later call depends on it, updates a small piece of device
 * state. Texture uploads also read their source bytes. The vertex buffers hold a reference to the
 * device and log their draws and statistics through it, so they must not be used after it is gone.
 * Immediate drawing relies on the order begin, vertices, end, because the vertex counter is reset
 * at both ends.
 */
#include "Tests/GfxDevice/RecordingGfxDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Tests/GfxDevice/TexelReading.h"

namespace
{
// Stores the claimed size and a checksum over that many bytes. The size is settled first because
// the read depends on it.
void ReadUpload(RecordedGfxCall& call, const uint8_t* data, int64_t bytes)
{
    // Null data or a negative claim becomes 0 bytes, so a texture created without texels is
    // recorded with claimedBytes 0, whatever its dimensions.
    call.claimedBytes = data != nullptr ? std::max<int64_t>(bytes, 0) : 0;
    call.checksum = texelreading::ReadBytes(data, call.claimedBytes);
}

void CopyFloats(float* destination, const float* source, int count)
{
    // Colours and matrices may be passed as null. The destination then keeps what it held, which
    // for the floats of a fresh record is zeros.
    if (source != nullptr)
        std::memcpy(destination, source, sizeof(float) * count);
}
} // namespace

RecordingGfxDevice::RecordingGfxDevice(GfxDeviceRenderer renderer) : GfxDevice(renderer)
{
    // Both flags follow from the renderer alone: kGfxRendererD3D9 gives false and true,
    // kGfxRendererOpenGL gives true and false, and another renderer gives false for both. Tests
    // choose the conventions through the constructor argument.
    m_UsesOpenGLConventions = renderer == kGfxRendererOpenGL;
    m_UsesHalfTexelOffset = renderer == kGfxRendererD3D9;
    // The matrix getters can be called before any setter, so all three matrices start as identity.
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    // Runs in the destructor body, where the members still exist and virtual calls still reach
    // this class, so the cache can be released against a working device.
    ReleaseBatchVertexCache(*this);
    // Stays null when no dynamic buffer was ever requested, and deleting null does nothing.
    delete m_DynamicVBO;
}

// Appends a record with zeroed arguments and returns it for the caller to fill in. The reference
// points into m_Calls, so another Record may reallocate the vector and leave it dangling: finish
// one record before anything that could add the next.
RecordedGfxCall& RecordingGfxDevice::Record(GfxCall call)
{
    m_Calls.emplace_back();
    m_Calls.back().call = call;
    return m_Calls.back();
}

// Scans the whole log on each call, so the result covers everything since construction or the last
// ClearCalls.
int RecordingGfxDevice::Count(GfxCall call) const
{
    return static_cast<int>(
        std::count_if(m_Calls.begin(), m_Calls.end(), [call](const RecordedGfxCall& c) { return c.call == call; }));
}

// Searches from the newest entry backwards. The returned reference is valid only until the next
// recorded call or ClearCalls, so copy the record if the test goes on using the device.
const RecordedGfxCall& RecordingGfxDevice::Last(GfxCall call) const
{
    for (auto it = m_Calls.rbegin(); it != m_Calls.rend(); ++it)
    {
        if (it->call == call)
            return *it;
    }
    std::fprintf(stderr, "RecordingGfxDevice: no call of kind %d was recorded\n", static_cast<int>(call));
    // There is no record to return a reference to, so the process ends here after naming the kind
    // by its position in GfxCall.
    std::abort();
}

// ---- The interface ----

void RecordingGfxDevice::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    RecordedGfxCall& call = Record(GfxCall::Clear);
    call.ints[0] = static_cast<int32_t>(clearFlags);
    call.ints[1] = stencil;
    // Only red, green and blue are copied because the fourth float holds the depth. Colour {0.1,
    // 0.2, 0.3, 1} with depth 0.5 is recorded as {0.1, 0.2, 0.3, 0.5}; the alpha is not kept.
    CopyFloats(call.floats, color, 3);
    call.floats[3] = depth;
}

void RecordingGfxDevice::SetInvertProjectionMatrix(bool enable)
{
    Record(GfxCall::SetInvertProjectionMatrix).ints[0] = enable;
    // Only the flag changes. GetProjectionMatrix and GetDeviceProjectionMatrix go on returning the
    // matrix exactly as it was set.
    m_InvertProjection = enable;
}

void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    Record(GfxCall::SetWorldMatrix).matrix = matrix;
    m_World = matrix;
}

void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    Record(GfxCall::SetViewMatrix).matrix = matrix;
    m_View = matrix;
    // Setting the view discards the world matrix, so callers must set the view first and the world
    // after it. After SetWorldMatrix(W) and SetViewMatrix(V), GetWorldViewMatrix gives V alone.
    // This reset adds no SetWorldMatrix record.
    m_World.SetIdentity();
}

void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    Record(GfxCall::SetProjectionMatrix).matrix = matrix;
    m_Projection = matrix;
}

// Computed from the two stored matrices on each call, so there is no cached product to keep up to
// date when either one changes.
void RecordingGfxDevice::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    MatrixProduct4x4(m_View, m_World, outMatrix);
}

void RecordingGfxDevice::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                     const float emissive[4], float shininess)
{
    RecordedGfxCall& call = Record(GfxCall::SetMaterial);
    // A record has room for one colour, so only the diffuse one is kept; ambient, specular and
    // emissive are not recorded.
    CopyFloats(call.floats, diffuse, 4);
    // The four floats are taken by the diffuse colour, so the shininess goes into the first matrix
    // element. Read it from matrix.m_Data[0].
    call.matrix.m_Data[0] = shininess;
}

void RecordingGfxDevice::SetColor(const float color[4])
{
    CopyFloats(Record(GfxCall::SetColor).floats, color, 4);
}

void RecordingGfxDevice::SetViewport(int x, int y, int width, int height)
{
    RecordedGfxCall& call = Record(GfxCall::SetViewport);
    const int rect[4] = {x, y, width, height};
    std::copy(rect, rect + 4, call.ints);
    // Kept apart from the log so that GetViewport still answers after ClearCalls. Before the first
    // SetViewport it reports four zeros.
    std::copy(rect, rect + 4, m_Viewport);
}

void RecordingGfxDevice::GetViewport(int outRect[4]) const
{
    std::copy(m_Viewport, m_Viewport + 4, outRect);
}

void RecordingGfxDevice::SetScissorEnabled(bool enable)
{
    Record(GfxCall::SetScissorEnabled).ints[0] = enable;
    m_ScissorEnabled = enable;
}

// The rectangle is stored whether or not the scissor is enabled, and the two settings do not
// affect each other.
void RecordingGfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    RecordedGfxCall& call = Record(GfxCall::SetScissorRect);
    const int rect[4] = {x, y, width, height};
    std::copy(rect, rect + 4, call.ints);
    std::copy(rect, rect + 4, m_ScissorRect);
}

void RecordingGfxDevice::GetScissorRect(int outRect[4]) const
{
    std::copy(m_ScissorRect, m_ScissorRect + 4, outRect);
}

TextureCombinersHandle RecordingGfxDevice::CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                                  const PropertySheet* props,
                                                                  bool hasVertexColorOrLighting,
                                                                  bool usesSeparateSpecular)
{
    RecordedGfxCall& call = Record(GfxCall::CreateTextureCombiners);
    call.ints[0] = count;
    call.ints[1] = hasVertexColorOrLighting;
    call.ints[2] = usesSeparateSpecular;
    // This is the address of the caller's stage array, not the new handle. To match a creation
    // with later SetTextureCombiners or DeleteTextureCombiners records, compare those with the
    // returned handle.
    call.pointer = stages;
    // The handle only has to be unique and non-null; the device never reads it.
    return TextureCombinersHandle(new int(count));
}

// Frees the int allocated by CreateTextureCombiners, so only handles made there may be passed in.
// The address is logged first and serves for comparison only, as it no longer points to a live
// object afterwards.
void RecordingGfxDevice::DeleteTextureCombiners(TextureCombinersHandle& combiners)
{
    Record(GfxCall::DeleteTextureCombiners).pointer = combiners.object;
    delete static_cast<int*>(combiners.object);
    // Clears the caller's variable only. Handles are passed around by value, so other copies still
    // hold the freed address.
    combiners = TextureCombinersHandle();
}

void RecordingGfxDevice::SetTextureCombiners(TextureCombinersHandle combiners, const PropertySheet* props)
{
    Record(GfxCall::SetTextureCombiners).pointer = combiners.object;
}

void RecordingGfxDevice::SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap,
                                          int anisoLevel, bool hasMipMap)
{
    RecordedGfxCall& call = Record(GfxCall::SetTextureParams);
    // Enums and bools are widened to integers, so a test compares hasMipMap in ints[5] with 0 or
    // 1.
    const int32_t values[6] = {texture, dimension, filter, wrap, anisoLevel, hasMipMap};
    std::copy(values, values + 6, call.ints);
}

void RecordingGfxDevice::SetTextureBias(int unit, float bias)
{
    RecordedGfxCall& call = Record(GfxCall::SetTextureBias);
    call.ints[0] = unit;
    call.floats[0] = bias;
}

void RecordingGfxDevice::SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                                             const float matrix[16])
{
    RecordedGfxCall& call = Record(GfxCall::SetTextureTransform);
    const int32_t values[4] = {unit, dimension, texGen, identity};
    std::copy(values, values + 4, call.ints);
    // With a null matrix nothing is copied, so check the identity flag in ints[3] before reading
    // the recorded matrix.
    CopyFloats(call.matrix.m_Data, matrix, 16);
}

void RecordingGfxDevice::SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                                    const PropertySheet* props)
{
    RecordedGfxCall& call = Record(GfxCall::SetShaders);
    // Only the vertex program is logged by address; the fragment program appears just as present
    // or absent in ints[1].
    call.pointer = vertex;
    call.ints[0] = vertex != nullptr;
    call.ints[1] = fragment != nullptr;
    m_VertexProgram = vertex;
    m_FragmentProgram = fragment;
    // Runs on every call, including one that sets the same programs again, so scale and offset
    // bindings have to be made after SetShaders.
    ClearTextureScaleOffsetBindings();
}

bool RecordingGfxDevice::IsShaderActive(ShaderType type) const
{
    // Any type other than kShaderVertex is answered from the fragment program.
    return (type == kShaderVertex ? m_VertexProgram : m_FragmentProgram) != nullptr;
}

// Logged only. The parameters last given to SetShaders stay in place, so IsShaderActive answers as
// before.
void RecordingGfxDevice::ForgetGpuProgram(GpuProgram* program)
{
    Record(GfxCall::ForgetGpuProgram).pointer = program;
}

void RecordingGfxDevice::DisableLights(int firstLight)
{
    Record(GfxCall::DisableLights).ints[0] = firstLight;
}

// Of the light's data only the type and the colour are recorded.
void RecordingGfxDevice::SetLight(int light, const GfxVertexLight& data)
{
    RecordedGfxCall& call = Record(GfxCall::SetLight);
    call.ints[0] = light;
    call.ints[1] = data.type;
    CopyFloats(call.floats, data.color, 4);
}

void RecordingGfxDevice::SetAmbient(const float ambient[4])
{
    CopyFloats(Record(GfxCall::SetAmbient).floats, ambient, 4);
}

// The caller owns the buffer and gives it back through DeleteVBO. The log keeps its address, which
// lets a test pair the creation with its draws and its deletion.
VBO* RecordingGfxDevice::CreateVBO()
{
    VBO* vbo = new RecordingVBO(*this);
    Record(GfxCall::CreateVBO).pointer = vbo;
    return vbo;
}

void RecordingGfxDevice::DeleteVBO(VBO* vbo)
{
    // Null returns before recording, so the number of DeleteVBO records equals the number of
    // buffers really deleted.
    if (vbo == nullptr)
        return;
    Record(GfxCall::DeleteVBO).pointer = vbo;
    delete vbo;
}

DynamicVBO& RecordingGfxDevice::GetDynamicVBO()
{
    return GetRecordingDynamicVBO();
}

// Creates the buffer on first use and returns the same one for the rest of the device's life. The
// concrete return type lets tests reach SetCanLend and the chunk contents, which the DynamicVBO
// interface returned by GetDynamicVBO does not show.
RecordingDynamicVBO& RecordingGfxDevice::GetRecordingDynamicVBO()
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = new RecordingDynamicVBO(*this);
    return *m_DynamicVBO;
}

// Surfaces are numbered handles (never dereferenced); their size is 4 bytes per pixel.
RenderSurfaceHandle RecordingGfxDevice::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                                 RenderTextureFormat format, bool isPowerOfTwo,
                                                                 bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    RecordedGfxCall& call = Record(GfxCall::CreateRenderColorSurface);
    const int32_t values[6] = {textureID, width, height, format, isCubemap, hasMipMaps};
    std::copy(values, values + 6, call.ints);
    // Format, cube faces and mip levels do not change the size: a 64 by 32 surface reports 8192
    // bytes in every case.
    outSizeBytes = width * height * 4;
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    // The counter starts at 1, so the first handle is not a null pointer. Depth surfaces draw from
    // the same counter, so a colour and a depth surface never share a number.
    return RenderSurfaceHandle(reinterpret_cast<void*>(static_cast<uintptr_t>(m_NextSurface++)));
}

RenderSurfaceHandle RecordingGfxDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                                 bool isShadowMap, int& outSizeBytes)
{
    RecordedGfxCall& call = Record(GfxCall::CreateRenderDepthSurface);
    const int32_t values[5] = {textureID, width, height, depthFormat, isShadowMap};
    std::copy(values, values + 5, call.ints);
    outSizeBytes = width * height * 4;
    // The caller has to hand this same size back to DestroyRenderSurface, or the surface total in
    // the frame statistics will not return to its earlier value.
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    return RenderSurfaceHandle(reinterpret_cast<void*>(static_cast<uintptr_t>(m_NextSurface++)));
}

void RecordingGfxDevice::DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes)
{
    RecordedGfxCall& call = Record(GfxCall::DestroyRenderSurface);
    call.pointer = handle.object;
    call.ints[0] = sizeBytes;
    // An invalid handle is still logged, but it leaves the statistics alone because no surface was
    // counted for it.
    if (!handle.IsValid())
        return;
    GetFrameStats().RemoveRenderSurfaceBytes(sizeBytes);
    handle.Reset();
}

bool RecordingGfxDevice::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace)
{
    RecordedGfxCall& call = Record(GfxCall::SetRenderTargets);
    call.pointer = color.object;
    call.ints[0] = mipLevelOrFace;
    // The depth surface and the handles themselves are not in the record beyond the colour
    // pointer; use the active surface getters to check both.
    m_ActiveColor = color;
    m_ActiveDepth = depth;
    // Makes the base drop its remembered blend state, so the next blend state set after a target
    // switch is not filtered out as a repeat.
    ForgetBlendState();
    return true;
}

void RecordingGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width,
                                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                         int masterTextureLimit, int usageMode)
{
    RecordedGfxCall& call = Record(GfxCall::UploadTexture2D);
    const int32_t values[6] = {texture, dimension, width, height, format, mipCount};
    std::copy(values, values + 6, call.ints);
    call.pointer = data;
    // The read happens during the call, so the caller may free or change its texels afterwards;
    // the checksum still describes what was uploaded. The pointer in the record is then good for
    // comparison only.
    ReadUpload(call, data, texelreading::Claimed2D(width, height, format, mipCount));
    // Each texture is listed once however often it is uploaded. Null data also registers it, so
    // HasTexture becomes true for a texture created without texels.
    if (std::find(m_Textures.begin(), m_Textures.end(), texture) == m_Textures.end())
        m_Textures.push_back(texture);
}

// Does not register the texture: HasTexture turns true only through one of the full uploads.
void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                                                int width, int height, TextureFormat format)
{
    RecordedGfxCall& call = Record(GfxCall::UploadTextureSubData2D);
    const int32_t values[7] = {texture, mipLevel, x, y, width, height, format};
    std::copy(values, values + 7, call.ints);
    call.pointer = data;
    // The claim covers the rectangle's own width and height; the x and y offsets are places in the
    // texture and do not move the read within data.
    ReadUpload(call, data, texelreading::ClaimedSubData2D(width, height, format));
}

void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                           TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    RecordedGfxCall& call = Record(GfxCall::UploadTextureCube);
    const int32_t values[5] = {texture, faceDataSize, size, format, mipCount};
    std::copy(values, values + 5, call.ints);
    call.pointer = data;
    // The claim takes faceDataSize as well as the size, format and mip count, so the spacing
    // between faces given by the caller also decides how far the read goes.
    ReadUpload(call, data, texelreading::ClaimedCube(faceDataSize, size, format, mipCount));
    if (std::find(m_Textures.begin(), m_Textures.end(), texture) == m_Textures.end())
        m_Textures.push_back(texture);
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                                         TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    RecordedGfxCall& call = Record(GfxCall::UploadTexture3D);
    const int32_t values[6] = {texture, width, height, depth, format, mipCount};
    std::copy(values, values + 6, call.ints);
    call.pointer = data;
    // Depth counts towards the claim, so the read spans the slices as well as the mip levels.
    ReadUpload(call, data, texelreading::Claimed3D(width, height, depth, format, mipCount));
    if (std::find(m_Textures.begin(), m_Textures.end(), texture) == m_Textures.end())
        m_Textures.push_back(texture);
}

bool RecordingGfxDevice::HasTexture(TextureID texture) const
{
    return std::find(m_Textures.begin(), m_Textures.end(), texture) != m_Textures.end();
}

// Adds a record and changes no state: IsOutsideFrame answers false before, during and after a
// frame.
void RecordingGfxDevice::BeginFrame()
{
    Record(GfxCall::BeginFrame);
}

void RecordingGfxDevice::EndFrame()
{
    Record(GfxCall::EndFrame);
}

void RecordingGfxDevice::PresentFrame()
{
    Record(GfxCall::PresentFrame);
}

void RecordingGfxDevice::FinishRendering()
{
    Record(GfxCall::FinishRendering);
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateVertex);
    const float values[3] = {x, y, z};
    CopyFloats(call.floats, values, 3);
    // Only positions advance the counter. Normals, colours and texture coordinates are logged
    // without affecting the vertex count that ImmediateEnd reports.
    ++m_ImmediateVertices;
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateNormal);
    const float values[3] = {x, y, z};
    CopyFloats(call.floats, values, 3);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateColor);
    const float values[4] = {r, g, b, a};
    CopyFloats(call.floats, values, 4);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateTexCoordAll);
    const float values[3] = {x, y, z};
    CopyFloats(call.floats, values, 3);
}

void RecordingGfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateTexCoord);
    call.ints[0] = unit;
    const float values[3] = {x, y, z};
    CopyFloats(call.floats, values, 3);
}

void RecordingGfxDevice::ImmediateBegin(GfxPrimitiveType type)
{
    Record(GfxCall::ImmediateBegin).ints[0] = type;
    // Logged after ImmediateBegin and before the first vertex, so a test sees the order
    // ImmediateBegin, BeforeDrawCall, ImmediateVertex.
    BeforeDrawCall(true);
    m_ImmediateType = type;
    // Vertices sent before this point stay in the log but are not counted in the batch.
    m_ImmediateVertices = 0;
}

void RecordingGfxDevice::ImmediateEnd()
{
    RecordedGfxCall& call = Record(GfxCall::ImmediateEnd);
    call.ints[0] = m_ImmediateVertices;
    // The primitive count is derived from the type given to ImmediateBegin. Begin, four
    // ImmediateVertex calls and End put 4 in ints[0] and add one draw call with 4 vertices.
    GetFrameStats().AddDrawCall(CountImmediatePrimitives(m_ImmediateType, m_ImmediateVertices), m_ImmediateVertices);
    m_ImmediateVertices = 0;
}

bool RecordingGfxDevice::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba)
{
    RecordedGfxCall& call = Record(GfxCall::CaptureScreenshot);
    const int32_t values[4] = {left, bottom, width, height};
    std::copy(values, values + 4, call.ints);
    // Reports success without writing to rgba, so the buffer keeps whatever the caller put there.
    return true;
}

bool RecordingGfxDevice::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                       int destY)
{
    RecordedGfxCall& call = Record(GfxCall::ReadbackImage);
    const int32_t values[6] = {left, bottom, width, height, destX, destY};
    std::copy(values, values + 6, call.ints);
    // The image is left untouched here too; only the rectangle and the destination are recorded.
    return true;
}

void RecordingGfxDevice::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                               int width, int height)
{
    RecordedGfxCall& call = Record(GfxCall::GrabIntoRenderTexture);
    const int32_t values[4] = {x, y, width, height};
    std::copy(values, values + 4, call.ints);
    // Only the colour surface is logged; the depth surface is left out of the record.
    call.pointer = color.object;
}

// Reached with true from ImmediateBegin and with false from DrawChunk. RecordingVBO's draws do not
// go through it, so its count is not the total number of draws.
void RecordingGfxDevice::BeforeDrawCall(bool immediateMode)
{
    Record(GfxCall::BeforeDrawCall).ints[0] = immediateMode;
}

// ---- Hooks ----

void RecordingGfxDevice::InvalidateStateImpl()
{
    Record(GfxCall::InvalidateState);
}

void RecordingGfxDevice::SetBlendStateImpl(const DeviceBlendState& state, float alphaRef)
{
    RecordedGfxCall& call = Record(GfxCall::SetBlendState);
    // Stores the address of the state object, not a copy. Tests can check that the same object was
    // applied, but may read through the pointer only while that object lives. The raster, depth
    // and stencil hooks do the same.
    call.pointer = &state;
    call.floats[0] = alphaRef;
}

void RecordingGfxDevice::SetRasterStateImpl(const DeviceRasterState& state)
{
    Record(GfxCall::SetRasterState).pointer = &state;
}

void RecordingGfxDevice::SetDepthStateImpl(const DeviceDepthState& state)
{
    Record(GfxCall::SetDepthState).pointer = &state;
}

void RecordingGfxDevice::SetStencilStateImpl(const DeviceStencilState& state, int stencilRef)
{
    RecordedGfxCall& call = Record(GfxCall::SetStencilState);
    call.pointer = &state;
    call.ints[0] = stencilRef;
}

void RecordingGfxDevice::SetUserBackfaceModeImpl(bool enable)
{
    Record(GfxCall::SetUserBackfaceMode).ints[0] = enable;
}

void RecordingGfxDevice::SetNormalizationBackfaceImpl(int normalization, bool backface)
{
    RecordedGfxCall& call = Record(GfxCall::SetNormalizationBackface);
    call.ints[0] = normalization;
    call.ints[1] = backface;
}

void RecordingGfxDevice::SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial)
{
    RecordedGfxCall& call = Record(GfxCall::SetFFLighting);
    call.ints[0] = on;
    call.ints[1] = separateSpecular;
    call.ints[2] = colorMaterial;
}

void RecordingGfxDevice::SetTextureImpl(int unit, TextureID texture, TextureDimension dimension)
{
    RecordedGfxCall& call = Record(GfxCall::SetTexture);
    call.ints[0] = unit;
    call.ints[1] = texture;
    call.ints[2] = dimension;
}

void RecordingGfxDevice::DisableTextureUnitImpl(int unit)
{
    Record(GfxCall::DisableTextureUnit).ints[0] = unit;
}

void RecordingGfxDevice::EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous)
{
    RecordedGfxCall& call = Record(GfxCall::EnableFog);
    call.ints[0] = fog.mode;
    // The mode of the replaced fog is kept beside the new one so that a test can check the
    // transition; the other previous values are not recorded.
    call.ints[1] = previous.mode;
    call.floats[0] = fog.start;
    call.floats[1] = fog.end;
    call.floats[2] = fog.density;
}

void RecordingGfxDevice::DisableFogImpl()
{
    Record(GfxCall::DisableFog);
}

void RecordingGfxDevice::DeleteTextureImpl(TextureID texture)
{
    Record(GfxCall::DeleteTexture).ints[0] = texture;
    // Removes the texture so that HasTexture turns false. An id that was never uploaded is logged
    // and otherwise has no effect.
    m_Textures.erase(std::remove(m_Textures.begin(), m_Textures.end(), texture), m_Textures.end());
}

// ---- Recording vertex buffers ----

void RecordingVBO::UpdateVertexData(const VertexStreamData& data)
{
    m_VertexData = data;
    // Stays set once any data has been given; a later update replaces the record but does not
    // clear the flag.
    m_HasVertexData = true;
}

void RecordingVBO::UpdateIndexData(const IndexBufferData& data)
{
    m_IndexData = data;
    // An update with null indices withdraws earlier index data, and GetIndexData fails until real
    // indices are given.
    m_HasIndexData = data.indices != nullptr;
}

void RecordingVBO::DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                           uint32_t missingChannels, uint32_t availableChannels)
{
    RecordedGfxCall& call = m_Device.Record(GfxCall::DrawVBO);
    // Unsigned arguments are stored as signed, so a channel mask with its top bit set reads as
    // negative. Cast ints[6] and ints[7] back to uint32_t before testing bits.
    const int32_t values[8] = {static_cast<int32_t>(firstIndexByte), static_cast<int32_t>(indexCount),
                               strip,
                               static_cast<int32_t>(triangleCount),
                               static_cast<int32_t>(firstVertex),
                               static_cast<int32_t>(vertexCount),
                               static_cast<int32_t>(missingChannels),
                               static_cast<int32_t>(availableChannels)};
    std::copy(values, values + 8, call.ints);
    // Identifies the buffer that was drawn, so draws of several buffers can be told apart.
    call.pointer = this;
    m_Device.GetFrameStats().AddDrawCall(triangleCount, vertexCount);
}

void RecordingVBO::DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount,
                                     bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                                     uint32_t statisticsVertexCount)
{
    RecordedGfxCall& call = m_Device.Record(GfxCall::DrawCustomIndexed);
    const int32_t values[6] = {static_cast<int32_t>(indexCount), strip,
                               static_cast<int32_t>(triangleCount),
                               static_cast<int32_t>(firstVertex),
                               static_cast<int32_t>(endVertex),
                               static_cast<int32_t>(statisticsVertexCount)};
    std::copy(values, values + 6, call.ints);
    // Here the pointer is the caller's index array and not the buffer, unlike in DrawVBO.
    call.pointer = indices;
    // The statistics use the separate vertex count from the caller, not the range from firstVertex
    // to endVertex.
    m_Device.GetFrameStats().AddDrawCall(triangleCount, statisticsVertexCount);
}

bool RecordingVBO::MapVertexStream(VertexStreamData& outData)
{
    // On failure outData is left as it was, whereas GetVertexStreamData resets it to an empty
    // record.
    if (!m_HasVertexData)
        return false;
    m_IsStreamMapped = true;
    outData = m_VertexData;
    return true;
}

bool RecordingVBO::GetVertexStreamData(VertexStreamData& outData)
{
    if (!m_HasVertexData)
    {
        outData = VertexStreamData();
        return false;
    }
    // Marks the stream as mapped just as MapVertexStream does, so this call too has to be followed
    // by UnmapVertexStream.
    m_IsStreamMapped = true;
    outData = m_VertexData;
    return true;
}

bool RecordingVBO::GetIndexData(IndexBufferData& outData)
{
    if (!m_HasIndexData)
    {
        outData = IndexBufferData();
        return false;
    }
    // A flag and not a count: after two successful calls, a single ReleaseIndexData already makes
    // IsIndexDataLent false.
    m_IndexDataLent = true;
    outData = m_IndexData;
    return true;
}

bool RecordingDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                                   void** outVertices, uint16_t** outIndices)
{
    // Checked before BeginChunk, so a refusal made through SetCanLend starts no chunk in the base
    // class.
    if (!m_CanLend)
        return false;
    ChunkSize size;
    if (!BeginChunk(channelMask, maxVertices, maxIndices, mode, size))
        return false;
    // The scratch buffer only grows: after a 4096 byte chunk, a 512 byte one reuses the same
    // storage. Growth may move it, so pointers from an earlier chunk must not be kept across
    // GetChunk.
    if (m_Vertices.size() < size.vertexBytes)
        m_Vertices.resize(size.vertexBytes);
    *outVertices = m_Vertices.data();
    // A chunk without indices leaves outIndices unwritten, so the caller must not read it then.
    if (size.indexBytes != 0)
    {
        // The size arrives in bytes while the vector counts 16-bit indices: 12 bytes need 6
        // elements.
        if (m_Indices.size() < size.indexBytes / sizeof(uint16_t))
            m_Indices.resize(size.indexBytes / sizeof(uint16_t));
        *outIndices = m_Indices.data();
    }
    return true;
}

// Hands the counts really written to the base, which DrawChunk later reads back. The data stays in
// the scratch buffers, so tests can inspect it until the next GetChunk lends the same memory
// again.
void RecordingDynamicVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    EndChunk(actualVertices, actualIndices);
}

void RecordingDynamicVBO::DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount)
{
    // With nothing to draw, neither BeforeDrawCall nor DrawChunk is logged and the statistics do
    // not change.
    if (!HasChunkToDraw())
        return;
    // Has to come before the record below is made: it appends an entry of its own, which could
    // invalidate the reference held in call.
    m_Device.BeforeDrawCall(false);
    RecordedGfxCall& call = m_Device.Record(GfxCall::DrawChunk);
    call.ints[0] = static_cast<int32_t>(GetLastRenderMode());
    call.ints[1] = static_cast<int32_t>(GetLastChunkVertices());
    call.ints[2] = static_cast<int32_t>(GetLastChunkIndices());
    call.ints[3] = static_cast<int32_t>(GetLastChunkChannels());
    call.ints[4] = static_cast<int32_t>(primitiveCount);
    call.pointer = this;
    // The vertex count comes from the released chunk, while the primitive count is taken from the
    // caller as given.
    m_Device.GetFrameStats().AddDrawCall(primitiveCount, GetLastChunkVertices());
}
