/*
 * Turns the engine's device calls into Direct3D 11 calls on the context that D3D11Context.h gives
 * out. State descriptors become cached wrappers that live as long as the device, while the matrix
 * setters only record what they are given. BeforeDrawCall then writes the recorded matrices to the
 * places named by the table that SetShaders installed, so shaders and transforms must be set
 * before it runs. Code that needs the context skips its API work when there is none.
 * CreateGfxDeviceD3D11 initialises the library before the constructor runs, and the destructor
 * releases the API objects and unloads it.
 */
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"

#include <cstring>

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/d3d11/CapsD3D11.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/DynamicVBOD3D11.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/InputLayoutCacheD3D11.h"
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"

namespace
{
// Engine BlendMode 0..10 to the API's factors, for colour and for alpha (where a colour factor
// stands for the matching alpha one).
const uint32_t kColorBlend[kBlendCount] = {
    D3D11::kBlendZero,        D3D11::kBlendOne,          D3D11::kBlendDestColor,   D3D11::kBlendSrcColor,
    D3D11::kBlendInvDestColor, D3D11::kBlendSrcAlpha,    D3D11::kBlendInvSrcColor, D3D11::kBlendDestAlpha,
    D3D11::kBlendInvDestAlpha, D3D11::kBlendSrcAlphaSat, D3D11::kBlendInvSrcAlpha,
};
// Direct3D 11 refuses colour factors in the alpha slots, so index 2 gives DestColor above but
// DestAlpha here. Both tables must keep the same order.
const uint32_t kAlphaBlend[kBlendCount] = {
    D3D11::kBlendZero,         D3D11::kBlendOne,         D3D11::kBlendDestAlpha,   D3D11::kBlendSrcAlpha,
    D3D11::kBlendInvDestAlpha, D3D11::kBlendSrcAlpha,    D3D11::kBlendInvSrcAlpha, D3D11::kBlendDestAlpha,
    D3D11::kBlendInvDestAlpha, D3D11::kBlendSrcAlphaSat, D3D11::kBlendInvSrcAlpha,
};

// CompareFunction 0..8; "disabled" passes everything.
const uint32_t kComparison[kFuncCount] = {
    D3D11::kComparisonAlways,   D3D11::kComparisonNever,        D3D11::kComparisonLess,
    D3D11::kComparisonEqual,    D3D11::kComparisonLessEqual,    D3D11::kComparisonGreater,
    D3D11::kComparisonNotEqual, D3D11::kComparisonGreaterEqual, D3D11::kComparisonAlways,
};

// CullMode 0..2.
const uint32_t kCull[3] = {D3D11::kCullNone, D3D11::kCullFront, D3D11::kCullBack};

// Descriptors come from shader assets: an out-of-range number takes the table's safe default.
uint32_t Lookup(const uint32_t* table, int count, int index, uint32_t fallback)
{
    return index >= 0 && index < count ? table[index] : fallback;
}

// The engine's write bits (8 red, 4 green, 2 blue, 1 alpha) as the API's (1, 2, 4, 8).
uint8_t ConvertWriteMask(uint8_t mask)
{
    // The two layouts run in opposite bit order, so the mask cannot simply be copied: red and
    // green, 8 + 4 = 12, become 1 + 2 = 3.
    uint8_t result = 0;
    if (mask & kColorWriteR)
        result |= D3D11::kColorWriteRed;
    if (mask & kColorWriteG)
        result |= D3D11::kColorWriteGreen;
    if (mask & kColorWriteB)
        result |= D3D11::kColorWriteBlue;
    if (mask & kColorWriteA)
        result |= D3D11::kColorWriteAlpha;
    return result;
}

// Writes one matrix into the mapped buffer when the program reads it and it fits.
void WriteMatrix(uint8_t* buffer, const BuiltinMatrixParamBinding& binding, const Matrix4x4f& matrix)
{
    // A negative location means the program does not read the matrix. A matrix takes 64 bytes, so
    // 960 is the last location accepted in the 1024-byte buffer: 960 + 64 = 1024 still fits.
    const int location = binding.location;
    // Locations come from shader assets; one that would run past the buffer is not written.
    if (location < 0 || location + static_cast<int>(sizeof(float) * 16) > GfxDeviceD3D11::kBuiltinMatrixBufferBytes)
        return;
    memcpy(buffer + location, matrix.GetPtr(), sizeof(float) * 16);
}
} // namespace

// Pairs the engine's descriptor with the API object made from it. The pointer is raw and the
// device's destructor releases it; it stays null when there is no device to create it.
struct GfxDeviceD3D11::BlendStateD3D11 : DeviceBlendState
{
    D3D11::BlendState* object = nullptr;
};
struct GfxDeviceD3D11::DepthStateD3D11 : DeviceDepthState
{
    D3D11::DepthStencilState* object = nullptr;
};
struct GfxDeviceD3D11::RasterStateD3D11 : DeviceRasterState
{
    D3D11::RasterizerState* object = nullptr;
};

GfxDeviceD3D11::GfxDeviceD3D11()
    : GfxDevice(kGfxRendererD3D11), m_InputLayouts(new InputLayoutCacheD3D11())
{
    m_UsesOpenGLConventions = false;
    m_MaxBufferedFrames = -1;
    InvalidateState();
}

GfxDeviceD3D11::~GfxDeviceD3D11()
{
    // The API objects held here go before ReleaseD3D11, and the library is unloaded after that,
    // because releasing an object runs code inside the library. The batch cache is handed this
    // device, so it goes while the context still exists.
    ReleaseBatchVertexCache(*this);
    m_DynamicVBO.reset();
    for (auto& entry : m_BlendStates)
        D3D11::SafeRelease(entry.second->object);
    for (auto& entry : m_DepthStates)
        D3D11::SafeRelease(entry.second->object);
    for (auto& entry : m_RasterStates)
        D3D11::SafeRelease(entry.second->object);
    // The cache itself is destroyed only after this body, as a member, so its layouts must be
    // dropped here while the library is still loaded.
    m_InputLayouts->Clear();
    for (D3D11::Buffer*& buffer : m_ConstantBuffers)
        D3D11::SafeRelease(buffer);
    ReleaseD3D11();
    UnloadD3D11Library();
    m_BlendStates.clear();
    m_DepthStates.clear();
    m_RasterStates.clear();
    // The frame members forward to whatever device is current; they go with the current device.
    GfxDevice* current = GetGfxDevicePointer();
    if (current == this || current == nullptr)
        RemoveGfxDeviceFrameServices();
}

void GfxDeviceD3D11::InvalidateStateImpl()
{
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_DeviceProjection.SetIdentity();
    m_Projection.SetIdentity();
    m_WorldView.SetIdentity();
    m_DirtyMatrices = kDirtyWorld | kDirtyView | kDirtyProjection;
}

void GfxDeviceD3D11::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    D3D11::DeviceContext* context = GetD3D11Context();
    if (context == nullptr)
        return;
    if ((clearFlags & kGfxClearColor) != 0 && GetD3D11BackBufferView() != nullptr)
        context->ClearRenderTargetView(GetD3D11BackBufferView(), color);
    // Direct3D 11 clears the whole view, whatever the viewport. The shift moves the engine's bits
    // 1 and 2 to bits 0 and 1, the API's depth and stencil flags: 4 becomes 2, stencil only.
    if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) != 0 && GetD3D11DepthStencilView() != nullptr)
        context->ClearDepthStencilView(GetD3D11DepthStencilView(), (clearFlags >> 1) & 3, depth,
                                       static_cast<uint8_t>(stencil));
}

// ---- State objects ----

const DeviceBlendState* GfxDeviceD3D11::CreateBlendState(const GfxBlendState& state)
{
    // The lookup inserts an empty entry for a new descriptor, which the code below fills, so equal
    // descriptors share one wrapper. The wrapper is returned even when the API object could not be
    // made, and later calls get it back without another try.
    std::unique_ptr<BlendStateD3D11>& entry = m_BlendStates[state];
    if (entry)
        return entry.get();
    entry.reset(new BlendStateD3D11());
    entry->sourceState = state;
    entry->apiColorWriteMask = ConvertWriteMask(state.renderTargetWriteMask);

    D3D11::BlendDesc desc;
    desc.alphaToCoverageEnable = false;
    desc.independentBlendEnable = false;
    // Without independent blending the API uses entry 0 for all render targets, so only this one
    // is filled.
    D3D11::RenderTargetBlendDesc& target = desc.renderTarget[0];
    target.srcBlend = Lookup(kColorBlend, kBlendCount, state.srcBlend, D3D11::kBlendOne);
    target.destBlend = Lookup(kColorBlend, kBlendCount, state.dstBlend, D3D11::kBlendZero);
    // One and Zero just replace the target's colour, so blending is off for that pair. Indices 1
    // and 0 give it, and so do two out-of-range ones through the fallbacks; 5 and 10, SrcAlpha and
    // InvSrcAlpha, leave blending on.
    target.blendEnable = !(target.srcBlend == D3D11::kBlendOne && target.destBlend == D3D11::kBlendZero);
    target.blendOp = D3D11::kBlendOpAdd;
    target.srcBlendAlpha = Lookup(kAlphaBlend, kBlendCount, state.srcBlend, D3D11::kBlendOne);
    target.destBlendAlpha = Lookup(kAlphaBlend, kBlendCount, state.dstBlend, D3D11::kBlendZero);
    target.blendOpAlpha = D3D11::kBlendOpAdd;
    target.renderTargetWriteMask = static_cast<uint8_t>(entry->apiColorWriteMask);
    if (D3D11::Device* device = GetD3D11Device())
        device->CreateBlendState(desc, &entry->object);
    return entry.get();
}

const DeviceDepthState* GfxDeviceD3D11::CreateDepthState(const GfxDepthState& state)
{
    std::unique_ptr<DepthStateD3D11>& entry = m_DepthStates[state];
    if (entry)
        return entry.get();
    entry.reset(new DepthStateD3D11());
    entry->sourceState = state;
    entry->apiDepthFunction = Lookup(kComparison, kFuncCount, state.depthFunc, D3D11::kComparisonAlways);

    D3D11::DepthStencilDesc desc;
    // Depth stays enabled even for a disabled test, because Direct3D 11 also stops depth writes
    // when it is off. Function 0 maps to Always, so such a state passes every pixel and can still
    // write depth.
    desc.depthEnable = true;
    desc.depthWriteMask = state.depthWrite ? D3D11::kDepthWriteMaskAll : D3D11::kDepthWriteMaskZero;
    desc.depthFunc = entry->apiDepthFunction;
    desc.stencilEnable = false;
    if (D3D11::Device* device = GetD3D11Device())
        device->CreateDepthStencilState(desc, &entry->object);
    return entry.get();
}

const DeviceRasterState* GfxDeviceD3D11::CreateRasterState(const GfxRasterState& state)
{
    std::unique_ptr<RasterStateD3D11>& entry = m_RasterStates[state];
    if (entry)
        return entry.get();
    entry.reset(new RasterStateD3D11());
    entry->sourceState = state;
    entry->apiDepthBias = static_cast<float>(state.depthBias);
    entry->apiSlopeScaledDepthBias = state.slopeScaledDepthBias;

    D3D11::RasterizerDesc desc;
    desc.fillMode = D3D11::kFillSolid;
    // An out-of-range cull mode culls back faces. With frontCounterClockwise false, triangles that
    // run clockwise on screen are the front ones.
    desc.cullMode = Lookup(kCull, 3, state.cullMode, D3D11::kCullBack);
    desc.frontCounterClockwise = false;
    desc.depthBias = state.depthBias;
    desc.depthBiasClamp = 0;
    desc.slopeScaledDepthBias = state.slopeScaledDepthBias;
    desc.depthClipEnable = false;
    desc.scissorEnable = false;
    desc.multisampleEnable = false;
    desc.antialiasedLineEnable = false;
    if (D3D11::Device* device = GetD3D11Device())
        device->CreateRasterizerState(desc, &entry->object);
    return entry.get();
}

// The cast is unchecked: the state must come from this class's CreateBlendState. The two overloads
// below expect the same of their own kinds.
D3D11::BlendState* GfxDeviceD3D11::GetAPIObject(const DeviceBlendState& state)
{
    return static_cast<const BlendStateD3D11&>(state).object;
}

D3D11::DepthStencilState* GfxDeviceD3D11::GetAPIObject(const DeviceDepthState& state)
{
    return static_cast<const DepthStateD3D11&>(state).object;
}

D3D11::RasterizerState* GfxDeviceD3D11::GetAPIObject(const DeviceRasterState& state)
{
    return static_cast<const RasterStateD3D11&>(state).object;
}

void GfxDeviceD3D11::SetDepthStateImpl(const DeviceDepthState& state)
{
    // 255 is the stencil reference, which has no effect because CreateDepthState turns stencil
    // off. A wrapper with a null object binds the API's default depth state.
    if (D3D11::DeviceContext* context = GetD3D11Context())
        context->OMSetDepthStencilState(GetAPIObject(state), 255);
}

// ---- Transforms ----

void GfxDeviceD3D11::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_DirtyMatrices |= kDirtyWorld;
}

// Setting the view also resets the world to identity, so callers must set the view first and the
// world after it; the other order loses the world matrix.
void GfxDeviceD3D11::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_DirtyMatrices |= kDirtyView;
    Matrix4x4f identity;
    identity.SetIdentity();
    SetWorldMatrix(identity);
}

void GfxDeviceD3D11::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    // Two copies are kept: GetProjectionMatrix returns the matrix as given, while the one adapted
    // by CalculateDeviceProjectionMatrix is what BeforeDrawCall uploads.
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, false, false);
    m_DirtyMatrices |= kDirtyProjection;
}

// Computes the product on demand, so several matrix changes between draws cost one multiplication.
// The result and the flags are mutable so that const getters can do this. The projection bit is
// left alone because the product does not depend on it.
void GfxDeviceD3D11::UpdateWorldView() const
{
    if ((m_DirtyMatrices & (kDirtyWorld | kDirtyView)) == 0)
        return;
    MatrixProduct4x4(m_View, m_World, m_WorldView);
    m_DirtyMatrices &= ~static_cast<uint32_t>(kDirtyWorld | kDirtyView);
}

void GfxDeviceD3D11::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    UpdateWorldView();
    outMatrix = m_WorldView;
}

// ---- Viewport ----

void GfxDeviceD3D11::SetViewport(int x, int y, int width, int height)
{
    // Recorded before the context is checked, so GetViewport gives the last request even when
    // nothing could be bound.
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    D3D11::DeviceContext* context = GetD3D11Context();
    if (context == nullptr)
        return;
    D3D11::Viewport viewport;
    viewport.topLeftX = static_cast<float>(x);
    viewport.topLeftY = static_cast<float>(y);
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    viewport.minDepth = 0;
    viewport.maxDepth = 1;
    context->RSSetViewports(1, &viewport);
}

void GfxDeviceD3D11::GetViewport(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = m_Viewport[i];
}

void GfxDeviceD3D11::GetScissorRect(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = 0;
}

// ---- GPU programs ----

GpuProgram* GfxDeviceD3D11::CreateGpuProgram(const std::string& text, ShaderErrors& errors)
{
    // A Direct3D 11 text whose shader cannot be created still yields an object, marked not
    // supported by its constructor; null is returned only for other program types.
    switch (GetGpuProgramTypeFromText(text))
    {
    case kGpuProgramD3D11Vertex:
        return new GpuProgramD3D11Vertex(text);
    case kGpuProgramD3D11Pixel:
        return new GpuProgramD3D11Fragment(text);
    default:
        return nullptr;
    }
}

void GfxDeviceD3D11::SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                                const PropertySheet* props)
{
    ClearTextureScaleOffsetBindings();
    D3D11::DeviceContext* context = GetD3D11Context();
    GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetProgram() : nullptr;
    GpuProgram* fragmentProgram = fragment != nullptr ? fragment->GetProgram() : nullptr;

    // The type is checked before the cast; a program of another type is treated like none, and
    // null unbinds the stage. The matrix table installed here tells BeforeDrawCall where to write.
    if (vertexProgram != nullptr && vertexProgram->GetType() == kGpuProgramD3D11Vertex)
    {
        if (context != nullptr)
            context->VSSetShader(static_cast<GpuProgramD3D11Vertex*>(vertexProgram)->GetShader());
        SetBuiltinMatrixParams(vertex->GetBuiltinMatrixParams());
    }
    else
    {
        if (context != nullptr)
            context->VSSetShader(nullptr);
        SetBuiltinMatrixParams(nullptr);
    }
    // Counts the vertex stage; the second call below counts the pixel stage, so one SetShaders
    // reports two changes, even without a context.
    GetFrameStats().AddShaderChange(false);

    if (context != nullptr)
    {
        if (fragmentProgram != nullptr && fragmentProgram->GetType() == kGpuProgramD3D11Pixel)
            context->PSSetShader(static_cast<GpuProgramD3D11Fragment*>(fragmentProgram)->GetShader());
        else
            context->PSSetShader(nullptr);
    }
    GetFrameStats().AddShaderChange(false);

    if (vertexProgram != nullptr)
        vertex->ApplyValues(props);
    if (fragmentProgram != nullptr)
        fragment->ApplyValues(props);
}

void GfxDeviceD3D11::ForgetGpuProgram(GpuProgram* program)
{
    if (program != nullptr && program->GetType() == kGpuProgramD3D11Vertex)
    {
        // Layouts are identified by the bytecode's address, so this must run while the program
        // still holds it. A layout left behind could be matched to a later program whose bytecode
        // lands at the same address.
        const std::vector<uint8_t>& bytecode = static_cast<GpuProgramD3D11Vertex*>(program)->GetBytecode();
        if (!bytecode.empty())
            m_InputLayouts->Forget(bytecode.data());
    }
}

D3D11::InputLayout* GfxDeviceD3D11::GetInputLayout(uint32_t channelMask)
{
    return m_InputLayouts->Get(channelMask);
}

// ---- Vertex buffers ----

VBO* GfxDeviceD3D11::CreateVBO()
{
    return new VBOD3D11(*this);
}

void GfxDeviceD3D11::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

DynamicVBO& GfxDeviceD3D11::GetDynamicVBO()
{
    // Made on first use and then kept, so the returned reference holds until the device is
    // destroyed.
    if (!m_DynamicVBO)
        m_DynamicVBO.reset(new DynamicVBOD3D11());
    return *m_DynamicVBO;
}

// ---- Render surfaces ----

RenderSurfaceHandle GfxDeviceD3D11::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                             RenderTextureFormat format, bool isPowerOfTwo,
                                                             bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    outSizeBytes = 0;
    return RenderSurfaceHandle();
}

RenderSurfaceHandle GfxDeviceD3D11::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                             DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                             bool isShadowMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    return RenderSurfaceHandle();
}

// ---- Frames ----

void GfxDeviceD3D11::PresentFrame()
{
    if (D3D11::DXGISwapChain* swapChain = GetD3D11SwapChain())
        swapChain->Present(0, 0);
}

void GfxDeviceD3D11::BeforeDrawCall(bool immediateMode)
{
    D3D11::Device* device = GetD3D11Device();
    D3D11::DeviceContext* context = GetD3D11Context();
    if (device == nullptr || context == nullptr)
        return;
    // This refers to the array element itself, so a created buffer is kept for later draws and
    // released by the destructor. A failed creation leaves null, and the next draw tries again.
    D3D11::Buffer*& buffer = m_ConstantBuffers[kBuiltinMatrixBufferSlot];
    if (buffer == nullptr)
    {
        D3D11::BufferDesc desc;
        // Constant buffer sizes must be multiples of 16 bytes, and 1024 holds 16 matrices. Dynamic
        // usage with CPU write access is what permits the discard mapping below.
        desc.byteWidth = kBuiltinMatrixBufferBytes;
        desc.usage = D3D11::kUsageDynamic;
        desc.bindFlags = D3D11::kBindConstantBuffer;
        desc.cpuAccessFlags = D3D11::kCpuAccessWrite;
        if (!D3D11::Succeeded(device->CreateBuffer(desc, nullptr, &buffer)))
            buffer = nullptr;
        if (buffer == nullptr)
            return;
    }
    D3D11::MappedSubresource mapped;
    // Discarding gives memory with undefined contents, so the matrices the program reads are
    // written again on each draw, changed or not.
    if (!D3D11::Succeeded(context->Map(buffer, 0, D3D11::kMapWriteDiscard, 0, mapped)) || mapped.data == nullptr)
        return;
    UpdateWorldView();
    uint8_t* values = static_cast<uint8_t*>(mapped.data);
    const BuiltinMatrixParamBinding* table = GetBuiltinMatrixParams();
    if (table[kGpuMatrixMVP].location >= 0)
    {
        Matrix4x4f mvp;
        MatrixProduct4x4(m_DeviceProjection, m_WorldView, mvp);
        WriteMatrix(values, table[kGpuMatrixMVP], mvp);
    }
    if (table[kGpuMatrixModelView].location >= 0)
    {
        Matrix4x4f transposed;
        TransposeMatrix4x4(m_WorldView, transposed);
        WriteMatrix(values, table[kGpuMatrixModelView], transposed);
    }
    if (table[kGpuMatrixProjection].location >= 0)
    {
        Matrix4x4f transposed;
        TransposeMatrix4x4(m_DeviceProjection, transposed);
        WriteMatrix(values, table[kGpuMatrixProjection], transposed);
    }
    // The stored world-view is already the transpose of what kGpuMatrixModelView receives above,
    // so it goes in as it is. WriteMatrix itself skips a negative location.
    WriteMatrix(values, table[kGpuMatrixTransposeModelView], m_WorldView);
    // The buffer must be unmapped before a draw may read it. Its array index 1 and the shader slot
    // 0 it is bound to are separate numbers.
    context->Unmap(buffer, 0);
    context->VSSetConstantBuffers(0, 1, &buffer);
}

GfxDevice* CreateGfxDeviceD3D11()
{
    // Failure returns before the caps are written and the frame services installed, so a fallback
    // device finds both as they were.
    if (!InitializeD3D11())
        return nullptr;
    FillGraphicsCapsD3D11(gGraphicsCaps);
    GfxDevice* device = new GfxDeviceD3D11();
    InstallGfxDeviceFrameServices();
    return device;
}
