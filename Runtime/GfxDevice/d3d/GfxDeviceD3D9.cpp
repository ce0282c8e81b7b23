/*
 * Drives a Direct3D 9 device. Render states and textures go out at once through caches that drop
 * repeats, while transforms, lights, material and the fixed-function key are recorded and reach
 * the pipeline in BeforeDrawCall, through the installed hooks and SendBuiltinMatrices. The caches
 * hold only while the device remembers what it was told, so a reset or a recovery has to be
 * followed by InvalidateState. BeginFrame deals with a lost device and opens the scene, EndFrame
 * closes it and limits queued frames, and PresentFrame notes a new loss.
 */
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d/CapsD3D9.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9PipelineHooks.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/D3D9VertexDeclarationCache.h"
#include "Runtime/GfxDevice/d3d/DynamicVBOD3D9.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/GfxDevice/d3d/ImmediateModeD3D9.h"
#include "Runtime/GfxDevice/d3d/PipelineD3D9.h"
#include "Runtime/GfxDevice/d3d/ReadbackD3D9.h"
#include "Runtime/GfxDevice/d3d/RenderTextureD3D.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
// Indexed by the blend value of the state object. The last four entries use only two factors,
// because Direct3D 9 has a single constant blend factor for colour and alpha together.
const uint32_t kBlendTable[15] = {kBlendFactorZero,           kBlendFactorOne,          kBlendFactorDestColor,
                                  kBlendFactorSrcColor,       kBlendFactorInvDestColor, kBlendFactorSrcAlpha,
                                  kBlendFactorInvSrcColor,    kBlendFactorDestAlpha,    kBlendFactorInvDestAlpha,
                                  kBlendFactorSrcAlphaSat,    kBlendFactorInvSrcAlpha,  kBlendFactorBlendFactor,
                                  kBlendFactorInvBlendFactor, kBlendFactorBlendFactor,  kBlendFactorInvBlendFactor};
// The first and last entries both pass everything, so index 0 behaves like index 8.
const uint32_t kCompareTable[9] = {kCmpAlways,  kCmpNever,    kCmpLess,         kCmpEqual, kCmpLessEqual,
                                   kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways};
const uint32_t kStencilOpTable[8] = {kStencilOperationKeep,    kStencilOperationZero,    kStencilOperationReplace,
                                     kStencilOperationIncrSat, kStencilOperationDecrSat, kStencilOperationInvert,
                                     kStencilOperationIncr,    kStencilOperationDecr};
const uint32_t kFogTable[4] = {kFogTableNone, kFogTableLinear, kFogTableExp, kFogTableExp2};

// A value outside the table becomes the factor one instead of reading past the end; the compare
// and stencil translations guard themselves the same way, with always and keep.
uint32_t ToD3DBlend(int32_t value)
{
    return value >= 0 && value < 15 ? kBlendTable[value] : kBlendFactorOne;
}

uint32_t ToD3DCompare(int32_t value)
{
    return value >= 0 && value < 9 ? kCompareTable[value] : kCmpAlways;
}

uint32_t ToD3DStencilOp(int32_t value)
{
    return value >= 0 && value < 8 ? kStencilOpTable[value] : kStencilOperationKeep;
}

// Direct3D 9 takes float-valued states as the raw 32 bits, so 1.0 has to go out as 0x3F800000 and
// not as the integer 1. Copying the bytes avoids reading a float through an integer pointer.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Packs RGBA floats in Direct3D's order: alpha in the top byte, then red, green and blue.
uint32_t ColorToD3D(const float color[4])
{
    return (static_cast<uint32_t>(NormalizedFloatToByte(color[3])) << 24) |
           (static_cast<uint32_t>(NormalizedFloatToByte(color[0])) << 16) |
           (static_cast<uint32_t>(NormalizedFloatToByte(color[1])) << 8) | NormalizedFloatToByte(color[2]);
}

// The sampler number of a texture unit: units 16..19 are the vertex samplers.
uint32_t SamplerOfUnit(int unit)
{
    // Vertex samplers have a number range of their own in Direct3D, so unit 17 becomes the first
    // vertex sampler plus 1, while lower units are used unchanged.
    return unit >= 16 ? unit - 16 + kVertexTextureSampler0 : unit;
}

// One set of hooks serves every device object. Each use below tests its hook for null, so a hook
// that is not installed means the step is skipped.
D3D9PipelineHooks s_PipelineHooks;
} // namespace

D3D9PipelineHooks& GetD3D9PipelineHooks()
{
    return s_PipelineHooks;
}

// Expects the Direct3D device to be loaded already, since the final InvalidateState sends a
// baseline to it.
GfxDeviceD3D9::GfxDeviceD3D9()
    : GfxDevice(kGfxRendererD3D9), m_Textures(new TexturesD3D9()), m_RenderTextures(new RenderTexturesD3D9(*this)),
      m_Immediate(new ImmediateModeD3D9(*this)), m_Declarations(new D3D9VertexDeclarationCache())
{
    m_UsesOpenGLConventions = false;
    m_UsesHalfTexelOffset = true;
    m_MaxBufferedFrames = -1;
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    m_DeviceProjection.SetIdentity();
    m_WorldView.SetIdentity();
    for (Matrix4x4f& matrix : m_TextureMatrices)
        matrix.SetIdentity();
    // Cleared before InvalidateState, because the state reset stops short of talking to the device
    // while it is marked lost. InvalidateState also needs m_Immediate, which the initialiser list
    // has created by now.
    SetD3D9DeviceLost(false);
    InvalidateState();
}

// Everything that holds Direct3D objects lets go before DestroyD3D9Device, and the library is
// unloaded last. Moving a release below that call would touch objects of a device that is gone.
GfxDeviceD3D9::~GfxDeviceD3D9()
{
    ReleaseBatchVertexCache(*this);
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    if (hooks.releaseResources != nullptr)
        hooks.releaseResources(*this);
    VBOD3D9::ReleaseSharedIndexBuffer();
    ReleaseFrameQueries();
    m_DynamicVBO.reset();
    m_Immediate->ReleaseDeclaration();
    m_Declarations->Clear();
    m_Textures->Clear();
    DestroyD3D9Device();
    UnloadD3D9();
    // Only the list is emptied; the buffers in it belong to whoever created them.
    m_DynamicVBOs.clear();
    // The frame members forward to whatever device is current; they go with the current device.
    GfxDevice* current = GetGfxDevicePointer();
    if (current == this || current == nullptr)
        RemoveGfxDeviceFrameServices();
}

// ---- State cache ----

void GfxDeviceD3D9::SetRenderStateCached(uint32_t state, uint32_t value)
{
    // States numbered 256 and up have no cache slot and are sent each time. A cached value is
    // recorded even without a device, which is why the cache must be invalidated once a device
    // exists.
    if (state < 256 && m_RenderStates[state] == value)
    {
        GetFrameStats().AddStateChange(true);
        return;
    }
    if (state < 256)
        m_RenderStates[state] = value;
    GetFrameStats().AddStateChange(false);
    if (Device* device = GetD3D9Device())
        device->SetRenderState(state, value);
}

// First forgets every cached value, then puts the device into a known baseline. While the device
// is missing or lost only the forgetting takes place, and a later InvalidateState has to do the
// rest.
void GfxDeviceD3D9::ResetD3D9StateCache()
{
    // The marker stands for an unknown value, so the next set of each state gets past the
    // comparison.
    std::fill(std::begin(m_RenderStates), std::end(m_RenderStates), kInvalidRenderState);
    // With no cull mode chosen, the UpdateCullMode call below only rebuilds its table and sends
    // nothing until the next raster state arrives.
    m_CullIndex = -1;
    // An out-of-the-way bias that an ordinary raster state will not match, so the next one sends
    // both biases again.
    m_DepthBias = -1000.0f;
    m_SlopeDepthBias = -1000.0f;
    m_ScissorEnabled = -1;
    m_VertexShaderBound = false;
    m_PixelShaderBound = false;
    m_CombinerShader = nullptr;
    for (TextureUnit& unit : m_Units)
        unit = TextureUnit();
    m_SoftwareProcessingFlags = 0;
    m_SoftwareProcessingOn = false;

    Device* device = GetD3D9Device();
    if (device == nullptr || IsD3D9DeviceLost())
        return;
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    UpdateCullMode();
    // Keeps the device in step with m_SoftwareProcessingOn, which was just set to false;
    // BeforeDrawCall compares against that flag and would otherwise miss a needed switch.
    if (IsD3D9MixedVertexProcessing())
        device->SetSoftwareVertexProcessing(false);
    SetRenderStateCached(kRsLocalViewer, 1);
}

void GfxDeviceD3D9::InvalidateStateImpl()
{
    // The caches go first, so the hook at the end starts from a device whose state records are
    // already cleared.
    ResetD3D9StateCache();
    m_Immediate->Reset();
    m_LastGeneratedShaderChoice = -1;
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    if (hooks.invalidateState != nullptr)
        hooks.invalidateState(*this);
}

// ---- State objects ----

void GfxDeviceD3D9::TranslateBlendState(DeviceBlendState& state)
{
    // The mask is rebuilt bit by bit, so the engine's channel bits need not sit where Direct3D's
    // do. Translation writes its results into the state object, and the setters then only send
    // them.
    const uint32_t mask = state.sourceState.renderTargetWriteMask;
    state.apiColorWriteMask = ((mask & kColorWriteR) != 0 ? uint32_t(kColorWriteRed) : 0u) |
                              ((mask & kColorWriteG) != 0 ? uint32_t(kColorWriteGreen) : 0u) |
                              ((mask & kColorWriteB) != 0 ? uint32_t(kColorWriteBlue) : 0u) |
                              ((mask & kColorWriteA) != 0 ? uint32_t(kColorWriteAlpha) : 0u);
    state.apiAlphaTestFunction = ToD3DCompare(state.sourceState.alphaTest);
}

void GfxDeviceD3D9::TranslateDepthState(DeviceDepthState& state)
{
    state.apiDepthFunction = ToD3DCompare(state.sourceState.depthFunc);
}

void GfxDeviceD3D9::TranslateStencilState(DeviceStencilState& state)
{
    const GfxStencilState& source = state.sourceState;
    state.apiStencilFuncFront = ToD3DCompare(source.stencilFuncFront);
    state.apiStencilFailOpFront = ToD3DStencilOp(source.stencilFailOpFront);
    state.apiDepthFailOpFront = ToD3DStencilOp(source.depthFailOpFront);
    state.apiStencilPassOpFront = ToD3DStencilOp(source.stencilPassOpFront);
    state.apiStencilFuncBack = ToD3DCompare(source.stencilFuncBack);
    state.apiStencilFailOpBack = ToD3DStencilOp(source.stencilFailOpBack);
    state.apiDepthFailOpBack = ToD3DStencilOp(source.depthFailOpBack);
    state.apiStencilPassOpBack = ToD3DStencilOp(source.stencilPassOpBack);
}

// Converts the integer bias to Direct3D 9's float depth units, so a bias of 2 becomes 0.00000288.
// The slope factor needs no conversion.
void GfxDeviceD3D9::TranslateRasterState(DeviceRasterState& state)
{
    state.apiDepthBias = static_cast<float>(state.sourceState.depthBias) * 0.00000144f;
    state.apiSlopeScaledDepthBias = state.sourceState.slopeScaledDepthBias;
}

// The write mask depends on the current target as well as on the state object: without a colour
// surface it is forced to 0. SetRenderTargets therefore makes the blend state be applied again.
void GfxDeviceD3D9::SetBlendStateImpl(const DeviceBlendState& state, float alphaRef)
{
    const GfxBlendState& blend = state.sourceState;
    SetRenderStateCached(kRsColorWriteEnable, ActiveTargetHasColor() ? state.apiColorWriteMask : 0);

    const uint32_t source = ToD3DBlend(blend.srcBlend);
    const uint32_t destination = ToD3DBlend(blend.dstBlend);
    const uint32_t sourceAlpha = ToD3DBlend(blend.srcBlendAlpha);
    const uint32_t destinationAlpha = ToD3DBlend(blend.dstBlendAlpha);
    // All four factors have to amount to a plain copy. If colour copies but alpha does not,
    // blending must stay on. The factors are not touched when it goes off, and the cache still
    // knows their values.
    if (source == kBlendFactorOne && destination == kBlendFactorZero && sourceAlpha == source &&
        destinationAlpha == destination)
    {
        // Replacing the target is blending switched off.
        SetRenderStateCached(kRsAlphaBlendEnable, 0);
    }
    else
    {
        SetRenderStateCached(kRsSrcBlend, source);
        SetRenderStateCached(kRsDestBlend, destination);
        // Separate factors are switched on only when alpha really differs from colour, as with
        // source alpha for colour and one for alpha. Without the capability, alpha simply follows
        // the colour factors.
        if (gGraphicsCaps.hasSeparateAlphaBlend)
        {
            SetRenderStateCached(kRsSeparateAlphaBlendEnable,
                                 sourceAlpha != source || destinationAlpha != destination ? 1 : 0);
            SetRenderStateCached(kRsSrcBlendAlpha, sourceAlpha);
            SetRenderStateCached(kRsDestBlendAlpha, destinationAlpha);
        }
        SetRenderStateCached(kRsAlphaBlendEnable, 1);
    }

    if (blend.alphaTest == kFuncDisabled)
    {
        SetRenderStateCached(kRsAlphaTestEnable, 0);
    }
    else
    {
        SetRenderStateCached(kRsAlphaTestEnable, 1);
        SetRenderStateCached(kRsAlphaFunc, state.apiAlphaTestFunction);
        // Truncates and does not round: a reference of 0.5 gives 127.5 and is sent as 127.
        SetRenderStateCached(kRsAlphaRef, static_cast<uint32_t>(static_cast<int>(alphaRef * 255.0f)));
    }
}

void GfxDeviceD3D9::SetRasterStateImpl(const DeviceRasterState& state)
{
    const int cull = state.sourceState.cullMode;
    // The index is kept, not the Direct3D value, so UpdateCullMode can look it up again when the
    // winding flips. A mode outside 0-2 is treated as back-face culling.
    m_CullIndex = cull >= 0 && cull <= 2 ? cull : kCullBack;
    SetRenderStateCached(kRsCullMode, m_CullTable[m_CullIndex]);
    if (state.apiDepthBias != m_DepthBias || state.apiSlopeScaledDepthBias != m_SlopeDepthBias)
    {
        m_DepthBias = state.apiDepthBias;
        m_SlopeDepthBias = state.apiSlopeScaledDepthBias;
        // The biases are recorded even where the hardware cannot apply them, so an unsupported
        // bias is not tried again for every state that repeats it.
        const uint32_t rasterCaps = gGraphicsCaps.d3d.caps.rasterCaps;
        if ((rasterCaps & kRasterCapsDepthBias) != 0)
            SetRenderStateCached(kRsDepthBias, FloatBits(m_DepthBias));
        if ((rasterCaps & kRasterCapsSlopeScaleDepthBias) != 0)
            SetRenderStateCached(kRsSlopeScaleDepthBias, FloatBits(m_SlopeDepthBias));
    }
}

// Only the comparison and the write switch are sent; a state without a real test relies on the
// table's pass-everything entry.
void GfxDeviceD3D9::SetDepthStateImpl(const DeviceDepthState& state)
{
    SetRenderStateCached(kRsZFunc, state.apiDepthFunction);
    SetRenderStateCached(kRsZWriteEnable, state.sourceState.depthWrite != 0 ? 1 : 0);
}

// Two-sided mode stays on, so clockwise and counter-clockwise faces each have their own function
// and operations. A one-sided state has to carry the same values in both halves. Masks and
// reference are shared.
void GfxDeviceD3D9::SetStencilStateImpl(const DeviceStencilState& state, int stencilRef)
{
    const GfxStencilState& stencil = state.sourceState;
    SetRenderStateCached(kRsStencilEnable, stencil.stencilEnable != 0 ? 1 : 0);
    SetRenderStateCached(kRsTwoSidedStencilMode, 1);
    SetRenderStateCached(kRsStencilMask, stencil.readMask);
    SetRenderStateCached(kRsStencilWriteMask, stencil.writeMask);
    SetRenderStateCached(kRsStencilFunc, state.apiStencilFuncFront);
    SetRenderStateCached(kRsStencilFail, state.apiStencilFailOpFront);
    SetRenderStateCached(kRsStencilZFail, state.apiDepthFailOpFront);
    SetRenderStateCached(kRsStencilPass, state.apiStencilPassOpFront);
    SetRenderStateCached(kRsCcwStencilFunc, state.apiStencilFuncBack);
    SetRenderStateCached(kRsCcwStencilFail, state.apiStencilFailOpBack);
    SetRenderStateCached(kRsCcwStencilZFail, state.apiDepthFailOpBack);
    SetRenderStateCached(kRsCcwStencilPass, state.apiStencilPassOpBack);
    SetRenderStateCached(kRsStencilRef, static_cast<uint32_t>(stencilRef));
}

// Three switches can each reverse the winding: an inverted projection, the user's backface mode
// and a mirroring scale. An odd number of them flips the table, an even number cancels out;
// inverted projection plus user backface, for example, leaves it as it was.
void GfxDeviceD3D9::UpdateCullMode()
{
    const bool flipped = m_InvertProjection != m_UserBackface ? !m_ScaleBackface : m_ScaleBackface;
    m_CullTable[kCullFront] = flipped ? kCullCCW : kCullCW;
    m_CullTable[kCullBack] = flipped ? kCullCW : kCullCCW;
    if (m_CullIndex >= 0)
        SetRenderStateCached(kRsCullMode, m_CullTable[m_CullIndex]);
}

void GfxDeviceD3D9::SetUserBackfaceModeImpl(bool enable)
{
    m_UserBackface = enable;
    UpdateCullMode();
}

// Only mode 4 asks the pipeline to normalise. Mode 2, uniform scale, is compensated in the normal
// matrices instead, so it leaves the key's flag off.
void GfxDeviceD3D9::SetNormalizationBackfaceImpl(int normalization, bool backface)
{
    if (normalization != m_Normalization)
    {
        m_Normalization = normalization;
        m_Key.normalizeNormals = normalization == 4;
    }
    if (backface != m_ScaleBackface)
    {
        m_ScaleBackface = backface;
        UpdateCullMode();
    }
}

// Only records the fields; they reach the device through the set-up hook at the next
// BeforeDrawCall.
void GfxDeviceD3D9::SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial)
{
    m_Key.lighting = on;
    m_Key.separateSpecular = separateSpecular;
    m_Key.colorMaterial = colorMaterial;
}

// Asks only for surfaces that are bound, since Direct3D fails the whole call when depth or stencil
// is requested without such a buffer, and the colour would then stay uncleared too.
void GfxDeviceD3D9::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    const D3D9ActiveSurfaces& active = GetD3D9ActiveSurfaces();
    uint32_t flags = 0;
    if ((clearFlags & kGfxClearColor) != 0 && ActiveTargetHasColor())
        flags |= kClearTarget;
    if (active.hasDepth)
    {
        if ((clearFlags & kGfxClearDepth) != 0)
            flags |= kClearZBuffer;
        // A depth format without stencil bits has no stencil to clear.
        if ((clearFlags & kGfxClearStencil) != 0 && GetD3D9StencilBits(active.depthFormat) > 0)
            flags |= kClearStencil;
    }
    // Nothing left to clear, for example a colour clear on a depth-only target.
    if (flags == 0)
        return;
    device->Clear(flags, ColorToD3D(color), depth, static_cast<uint32_t>(stencil));
}

// ---- Transforms ----

void GfxDeviceD3D9::SendProjection()
{
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    // Works on a copy, because shader constants are built from m_DeviceProjection without this
    // change.
    Matrix4x4f sent = m_DeviceProjection;
    // Elements 8-11 are column 2, the factors of eye-space z. Negating them cancels the z flip in
    // the view transform set by the fixed-function path: z of -5 arrives as 5 and meets a negated
    // column, giving the same clip position.
    for (int i = 8; i < 12; ++i)
        sent[i] = -sent[i];
    device->SetTransform(kTransformProjection, sent.GetPtr());
}

// The flip is applied in place, so the early return is essential: a second call with the same
// value would undo the first. Cull mode is updated along with it because turning the image over
// reverses the winding.
void GfxDeviceD3D9::SetInvertProjectionMatrix(bool enable)
{
    if (enable == m_InvertProjection)
        return;
    m_InvertProjection = enable;
    UpdateCullMode();
    m_DeviceProjection[5] = -m_DeviceProjection[5];
    m_DeviceProjection[13] = -m_DeviceProjection[13];
    m_DirtyMatrices |= 4;
    SendProjection();
}

// Bit 1 of m_DirtyMatrices marks a new world matrix, bit 2 a new view; either makes
// GetWorldViewMatrix recompute the product.
void GfxDeviceD3D9::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_DirtyMatrices |= 1;
}

// Also resets the world matrix to identity, so callers must set the view first and the object's
// matrix after it. Light positions are converted with this view too, in SetLight.
void GfxDeviceD3D9::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_DirtyMatrices |= 2;
    SetWorldMatrix(Matrix4x4f::identity);
}

void GfxDeviceD3D9::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    // Starts again from the caller's matrix on each call, so the adjustment for an inverted
    // projection is applied once and never piles up.
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, false, m_InvertProjection);
    SendProjection();
    m_DirtyMatrices |= 4;
}

// Multiplies only when world or view changed since the last call and otherwise returns the stored
// product. The mask ~3 clears those two bits and leaves the projection's bit alone.
void GfxDeviceD3D9::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    if ((m_DirtyMatrices & 3) != 0)
    {
        MatrixProduct4x4(m_View, m_World, m_WorldView);
        m_DirtyMatrices &= ~3u;
    }
    outMatrix = m_WorldView;
}

// ---- Material, colour, viewport, scissor ----

void GfxDeviceD3D9::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                const float emissive[4], float shininess)
{
    // Stored with diffuse first although ambient comes first in the arguments; the fixed-function
    // code reads the array by these offsets.
    memcpy(m_Material, diffuse, sizeof(float) * 4);
    memcpy(m_Material + 4, ambient, sizeof(float) * 4);
    memcpy(m_Material + 8, specular, sizeof(float) * 4);
    memcpy(m_Material + 12, emissive, sizeof(float) * 4);
    // Maps 0-1 to a specular power of 0-128: 0.5 gives 64, and anything above 1 stays at 128.
    m_Material[16] = Clamp01(shininess) * 128.0f;
}

void GfxDeviceD3D9::SetColor(const float color[4])
{
    // A bound pixel shader does not take the pass colour from here. The result depends on what is
    // bound at the moment of the call, so shaders or combiners have to be set before the colour.
    if (m_PixelShaderBound)
        return;
    // A combiner pixel shader reads the pass colour from c4 instead of the texture factor.
    if (m_CombinerShader != nullptr)
    {
        // Sent straight to the register without a cache, since another shader may have written c4
        // meanwhile.
        if (Device* device = GetD3D9Device())
            device->SetPixelShaderConstantF(4, color, 1);
        return;
    }
    SetRenderStateCached(kRsTextureFactor, ColorToD3D(color));
}

void GfxDeviceD3D9::SetViewport(int x, int y, int width, int height)
{
    // The rectangle is kept exactly as given, so GetViewport returns what the caller passed even
    // where the device received clamped values. Direct3D's viewport is unsigned, and a negative
    // number would turn into a huge one.
    m_ViewportRect[0] = x;
    m_ViewportRect[1] = y;
    m_ViewportRect[2] = width;
    m_ViewportRect[3] = height;
    if (Device* device = GetD3D9Device())
        device->SetViewport(std::max(x, 0), std::max(y, 0), std::max(width, 0), std::max(height, 0), 0.0f, 1.0f);
}

void GfxDeviceD3D9::GetViewport(int outRect[4]) const
{
    memcpy(outRect, m_ViewportRect, sizeof(m_ViewportRect));
}

void GfxDeviceD3D9::SetScissorEnabled(bool enable)
{
    const int value = enable ? 1 : 0;
    if (value == m_ScissorEnabled)
        return;
    // Recorded whether or not the hardware has a scissor test. The initial -1 equals neither
    // choice, so the first call after a state reset gets through.
    m_ScissorEnabled = value;
    if ((gGraphicsCaps.d3d.caps.rasterCaps & kRasterCapsScissorTest) != 0)
        SetRenderStateCached(kRsScissorTestEnable, value);
}

void GfxDeviceD3D9::SetScissorRect(int x, int y, int width, int height)
{
    m_ScissorRect[0] = x;
    m_ScissorRect[1] = y;
    m_ScissorRect[2] = width;
    m_ScissorRect[3] = height;
    Device* device = GetD3D9Device();
    if (device == nullptr || (gGraphicsCaps.d3d.caps.rasterCaps & kRasterCapsScissorTest) == 0)
        return;
    Rect rect;
    // Direct3D takes edges, not sizes, with right and bottom exclusive: x 10 and width 20 cover
    // pixels 10 to 29 and give a right edge of 30.
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    device->SetScissorRect(rect);
}

void GfxDeviceD3D9::GetScissorRect(int outRect[4]) const
{
    memcpy(outRect, m_ScissorRect, sizeof(m_ScissorRect));
}

// ---- Combiners, textures ----

TextureCombinersHandle GfxDeviceD3D9::CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                             const PropertySheet* props, bool hasVertexColorOrLighting,
                                                             bool usesSeparateSpecular)
{
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    // Without the hook the caller gets an empty handle, which the delete and set calls accept and
    // ignore.
    if (hooks.createTextureCombiners == nullptr)
        return TextureCombinersHandle();
    return hooks.createTextureCombiners(*this, count, stages, props, hasVertexColorOrLighting, usesSeparateSpecular);
}

void GfxDeviceD3D9::DeleteTextureCombiners(TextureCombinersHandle& combiners)
{
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    if (combiners.IsValid() && hooks.deleteTextureCombiners != nullptr)
        hooks.deleteTextureCombiners(*this, combiners);
    // The caller's handle is emptied in either case, so a second delete through it does nothing.
    combiners = TextureCombinersHandle();
}

void GfxDeviceD3D9::SetTextureCombiners(TextureCombinersHandle combiners, const PropertySheet* props)
{
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    if (combiners.IsValid() && hooks.applyTextureCombiners != nullptr)
        hooks.applyTextureCombiners(*this, combiners, props);
}

void GfxDeviceD3D9::SetTextureImpl(int unit, TextureID texture, TextureDimension dimension)
{
    if (unit < 0 || unit >= kUnitCount)
        return;
    // Raised before the repeat test, so a unit whose texture is unchanged still counts as in use.
    // Binding unit 2 makes the count at least 3, including units 0 and 1.
    if (unit < kMaxTextureCoordinateUnits)
        m_Key.textureUnitCount = std::max(m_Key.textureUnitCount, unit + 1);
    if (m_Units[unit].texture == texture)
    {
        GetFrameStats().AddTextureChange(true);
        return;
    }
    Device* device = GetD3D9Device();
    // The record changes only when the bind succeeded; after a failure the next call tries again
    // instead of being taken for a repeat.
    if (device != nullptr && m_Textures->SetTextureOnUnit(*device, unit, texture))
    {
        m_Units[unit].texture = texture;
        GetFrameStats().AddTextureChange(false);
    }
}

void GfxDeviceD3D9::DisableTextureUnitImpl(int unit)
{
    if (unit < 0 || unit >= kUnitCount)
        return;
    // The count is cut down to this unit, so disabling unit 1 of three leaves one in the key even
    // if unit 2 still has a texture. Units are therefore expected to be disabled from some number
    // upwards.
    if (unit < kMaxTextureCoordinateUnits)
        m_Key.textureUnitCount = std::min(m_Key.textureUnitCount, unit);
    if (m_Units[unit].texture == 0)
        return;
    if (Device* device = GetD3D9Device())
        device->SetTexture(SamplerOfUnit(unit), nullptr);
    m_Units[unit].texture = 0;
}

void GfxDeviceD3D9::DeleteTextureImpl(TextureID texture)
{
    m_Textures->DeleteTexture(texture);
    // The id must not stay recorded: a new texture given the same id would look already bound and
    // would never be set.
    for (TextureUnit& unit : m_Units)
    {
        if (unit.texture == texture)
            unit = TextureUnit();
    }
}

void GfxDeviceD3D9::UnbindTextureFromUnits(TextureID texture)
{
    Device* device = GetD3D9Device();
    for (int unit = 0; unit < kUnitCount; ++unit)
    {
        if (m_Units[unit].texture != texture)
            continue;
        if (device != nullptr)
            device->SetTexture(SamplerOfUnit(unit), nullptr);
        // Marked -1 and not 0, so a later disable does not take the unit for an empty one and
        // sends null again. ForgetTextureUnit then clears the record kept above this class, or its
        // own repeat test could swallow the next bind.
        m_Units[unit].texture = -1;
        if (unit < kMaxSupportedTextureUnits)
            ForgetTextureUnit(unit);
    }
}

void GfxDeviceD3D9::SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap,
                                     int anisoLevel, bool hasMipMap)
{
    m_Textures->SetTextureParams(texture, dimension, filter, wrap, anisoLevel, hasMipMap);
}

// The float goes out as raw bits, like the float render states. Repeats are dropped by comparing
// with the unit's recorded bias.
void GfxDeviceD3D9::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= kMaxSupportedTextureUnits || !gGraphicsCaps.hasMipLevelBias || m_Units[unit].bias == bias)
        return;
    m_Units[unit].bias = bias;
    if (Device* device = GetD3D9Device())
        device->SetSamplerState(unit, kSampMipMapLodBias, FloatBits(bias));
}

// Stores the unit's matrix in the form the pipeline needs and derives three key fields from it:
// the matrix kind, the projective bit and the coordinate source. Nothing is sent here; the matrix
// and fields are read at the next draw.
void GfxDeviceD3D9::SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                                        const float matrix[16])
{
    if (unit < 0 || unit >= kMaxTextureCoordinateUnits)
        return;
    const GraphicsCaps& caps = gGraphicsCaps;
    m_SoftwareProcessingFlags &= ~2u;
    Matrix4x4f& textureMatrix = m_TextureMatrices[unit];
    textureMatrix = Matrix4x4f(matrix);
    // Needed only for Direct3D's own generation, since the generated shaders work in the engine's
    // eye space. The negated z means the matrix is no longer identity even if the caller said so,
    // and skipping it would lose the flip.
    if (!caps.d3d.fixedFunctionByVertexShaders &&
        (texGen == kTexGenEyeLinear || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal))
    {
        // Direct3D generates these in a left-handed eye space.
        textureMatrix.Scale(Vector3f(1.0f, 1.0f, -1.0f));
        identity = false;
    }

    uint8_t kind = 0;
    bool projective = false;
    const bool generated =
        texGen != kTexGenDisabled && texGen != kTexGenSphereMap && (caps.hasProjectedTextures || caps.hasCubeMaps);
    if (!identity)
    {
        // Cube and volume textures need three coordinates. For other textures the bottom row,
        // elements 3, 7, 11 and 15, is compared with 0, 0, 0, 1; anything else makes the last
        // coordinate vary and calls for a divide.
        if (dimension == kTexDimCube || dimension == kTexDim3D)
            kind = 2;
        else
            projective = textureMatrix[3] != 0.0f || textureMatrix[7] != 0.0f || textureMatrix[11] != 0.0f ||
                         textureMatrix[15] != 1.0f;
        if (projective)
        {
            if (IsD3D9MixedVertexProcessing() && caps.d3d.nvidiaTwoTextureUnits && generated)
                m_SoftwareProcessingFlags |= 2u;
            // Kind 3 passes four coordinates for the divide; hardware that cannot do this gets
            // three, while the projective bit is still set below.
            kind = caps.d3d.atiFewTextureUnits || !caps.hasProjectedTextures ? 2 : 3;
        }
        else if (kind == 0)
        {
            if (generated)
            {
                // Generated coordinates have a real third component, so the matrix has to be
                // applied to all three.
                kind = 2;
            }
            else
            {
                // Direct3D extends a two-component coordinate to (u, v, 1), so the translation
                // must sit in column 2 to take effect. With scale 2 and offset 0.5, u of 0.25
                // gives 0.25 * 2 + 1 * 0.5 = 1.0.
                for (int i = 0; i < 4; ++i)
                    textureMatrix[8 + i] = textureMatrix[12 + i];
                kind = 1;
            }
        }
    }
    m_Key.matrixKind[unit] = kind;
    if (projective)
        m_Key.projectiveMatrix |= static_cast<uint8_t>(1u << unit);
    else
        m_Key.projectiveMatrix &= static_cast<uint8_t>(~(1u << unit));
    // Generated modes move up by one, because 0 and 1 in this field mean the first and second UV
    // set. ApplyVertexChannelsToKey relies on this when it treats values above 1 as generated.
    m_Key.texGen[unit] = texGen == kTexGenDisabled ? 0 : static_cast<uint8_t>(texGen + 1);
    // Hardware without sphere-map generation falls back to software vertex processing, which only
    // a mixed device can switch to.
    if (texGen == kTexGenSphereMap && !m_VertexShaderBound && IsD3D9MixedVertexProcessing() &&
        (caps.d3d.caps.vertexProcessingCaps & kVertexProcessingCapsTexGenSphereMap) == 0)
        m_SoftwareProcessingFlags |= 2u;
}

// Completes the key from the mesh about to be drawn: which UV set feeds each unit and whether
// there is a vertex colour. With a program bound the key's vertex inputs do not matter and are
// left alone.
void GfxDeviceD3D9::ApplyVertexChannelsToKey(const ChannelBindings& bindings, uint32_t channelMask)
{
    if (m_VertexShaderBound)
        return;
    const int units = std::min(gGraphicsCaps.maxTexCoords, static_cast<int>(kMaxTextureCoordinateUnits));
    for (int unit = 0; unit < units; ++unit)
    {
        // Generated coordinates do not come from the mesh, so they must not be overwritten. A unit
        // bound to neither UV set keeps its previous choice.
        if (m_Key.texGen[unit] > 1)
            continue;
        const int source = bindings.GetSourceForTarget(kDrawTargetTexCoord0 + unit);
        if (source == kVertexChannelTexCoord0)
            m_Key.texGen[unit] = 0;
        else if (source == kVertexChannelTexCoord1)
            m_Key.texGen[unit] = 1;
        m_Key.texCoordSource[unit] = m_Key.texGen[unit];
    }
    m_Key.vertexColor = (channelMask & kVertexChannelMaskColor) != 0;
}

// ---- Programs ----

void GfxDeviceD3D9::SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props)
{
    // Old bindings are dropped before the hook runs, so any the new programs bring are not wiped.
    // The hook answers with the stages it bound; without a hook that is none.
    ClearTextureScaleOffsetBindings();
    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    int bound = 0;
    if (hooks.setShaders != nullptr)
        bound = hooks.setShaders(*this, vertex, fragment, props);
    Device* device = GetD3D9Device();
    if ((bound & kShaderVertex) == 0)
    {
        // Without a program of ours for the holder, the fixed-function path draws.
        if (m_VertexShaderBound && device != nullptr)
            device->SetVertexShader(nullptr);
        // In m_SoftwareProcessingFlags, bit 1 stands for a bound vertex program and bit 2 for
        // texture coordinates the hardware cannot handle. Software processing is wanted while
        // either is set.
        m_SoftwareProcessingFlags &= ~1u;
        SetBuiltinMatrixParams(nullptr);
    }
    else if (IsD3D9MixedVertexProcessing())
    {
        m_SoftwareProcessingFlags |= 1u;
    }
    if ((bound & kShaderFragment) == 0 && m_PixelShaderBound && device != nullptr)
        device->SetPixelShader(nullptr);
    // Updated last, since the tests above need to know whether the previous programs were bound
    // before sending a null shader.
    m_VertexShaderBound = (bound & kShaderVertex) != 0;
    m_PixelShaderBound = (bound & kShaderFragment) != 0;
}

// Any type other than the vertex one is answered for the pixel shader.
bool GfxDeviceD3D9::IsShaderActive(ShaderType type) const
{
    return type == kShaderVertex ? m_VertexShaderBound : m_PixelShaderBound;
}

void GfxDeviceD3D9::ForgetGpuProgram(GpuProgram* program)
{
    // The device keeps no program of its own: the programs' layer unbinds what it bound.
}

// ---- Lights and fog ----

void GfxDeviceD3D9::DisableLights(int firstLight)
{
    // The argument serves as the new number of active lights. With 2, lights 0 and 1 stay on, and
    // the built-in colours of lights 2 and 3 turn black so that shaders which always add four
    // lights get nothing from them.
    m_ActiveLightCount = std::max(0, firstLight);
    BuiltinShaderParams& params = GetBuiltinParamValues();
    for (int light = std::max(0, firstLight); light < 4; ++light)
        params.SetVectorParam(kShaderVecLight0Diffuse + light, Vector4f(0, 0, 0, 0));
}

// Converts the light to eye space with the current view matrix, so the view has to be set before
// the lights and they must be set again when it changes. The active count is not raised here;
// DisableLights sets it.
void GfxDeviceD3D9::SetLight(int light, const GfxVertexLight& data)
{
    if (light < 0 || light >= 8)
        return;
    GfxVertexLight& record = m_Lights[light];
    record = data;
    Vector4f builtinPosition;
    if (data.type == kLightDirectional)
    {
        // A directional light arrives with its direction in the position field. It moves to
        // spotDirection, where both fixed-function paths look for it.
        const Vector3f direction =
            m_View.MultiplyVector3(Vector3f(data.position[0], data.position[1], data.position[2]));
        record.position[0] = record.position[1] = record.position[2] = record.position[3] = 0;
        record.spotDirection[0] = direction.x;
        record.spotDirection[1] = direction.y;
        record.spotDirection[2] = direction.z;
        record.spotDirection[3] = 0;
        // Shaders get the vector pointing towards the light, hence the negation, and w of 0 marks
        // a direction. Point and spot lights use w of 1, so light.xyz - position * light.w works
        // for both kinds.
        builtinPosition = Vector4f(-direction.x, -direction.y, -direction.z, 0);
    }
    else
    {
        const Vector3f position = m_View.MultiplyPoint3(Vector3f(data.position[0], data.position[1], data.position[2]));
        const Vector3f spot =
            m_View.MultiplyVector3(Vector3f(data.spotDirection[0], data.spotDirection[1], data.spotDirection[2]));
        record.position[0] = position.x;
        record.position[1] = position.y;
        record.position[2] = position.z;
        record.position[3] = 1;
        record.spotDirection[0] = spot.x;
        record.spotDirection[1] = spot.y;
        record.spotDirection[2] = spot.z;
        record.spotDirection[3] = 0;
        builtinPosition = Vector4f(position.x, position.y, position.z, 1);
    }
    // The built-in parameters hold four lights, while the record above holds eight for the
    // fixed-function path.
    if (light <= 3)
    {
        BuiltinShaderParams& params = GetBuiltinParamValues();
        params.SetVectorParam(kShaderVecLight0Position + light, builtinPosition);
        params.SetVectorParam(kShaderVecLight0Diffuse + light,
                              Vector4f(data.color[0], data.color[1], data.color[2], data.color[3]));
        params.SetVectorParam(kShaderVecLight0Attenuation + light, Vector4f(1, 0, data.quadAtten, 0));
    }
}

void GfxDeviceD3D9::SetAmbient(const float ambient[4])
{
    // The comparison is bytewise against the last value set, so repeats do not touch the built-in
    // parameters.
    if (memcmp(ambient, m_Ambient, sizeof(m_Ambient)) == 0)
        return;
    memcpy(m_Ambient, ambient, sizeof(m_Ambient));
    GetBuiltinParamValues().SetVectorParam(kShaderVecLightModelAmbient,
                                           Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]));
}

void GfxDeviceD3D9::EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous)
{
    // Sends only what differs from previous, which must therefore describe what the device really
    // holds. Fog is switched on only along with a mode change, so after DisableFogImpl the caller
    // has to pass a previous mode that differs.
    if (fog.mode != previous.mode && fog.mode >= 0 && fog.mode < 4)
    {
        SetRenderStateCached(kRsFogTableMode, kFogTable[fog.mode]);
        SetRenderStateCached(kRsFogEnable, 1);
    }
    if (fog.start != previous.start)
        SetRenderStateCached(kRsFogStart, FloatBits(fog.start));
    if (fog.end != previous.end)
        SetRenderStateCached(kRsFogEnd, FloatBits(fog.end));
    if (fog.density != previous.density)
        SetRenderStateCached(kRsFogDensity, FloatBits(fog.density));
    if (memcmp(fog.color, previous.color, sizeof(fog.color)) != 0)
        SetRenderStateCached(kRsFogColor, ColorToD3D(fog.color));
}

void GfxDeviceD3D9::DisableFogImpl()
{
    SetRenderStateCached(kRsFogEnable, 0);
}

// ---- Buffers ----

VBO* GfxDeviceD3D9::CreateVBO()
{
    return new VBOD3D9(*this);
}

void GfxDeviceD3D9::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

// Created on first use, and again after ReleaseDynamicResources has dropped it, so a reference
// must not be kept across a device reset.
DynamicVBO& GfxDeviceD3D9::GetDynamicVBO()
{
    if (!m_DynamicVBO)
        m_DynamicVBO.reset(new DynamicVBOD3D9(*this));
    return *m_DynamicVBO;
}

// The list borrows the pointer. A buffer has to unregister before it is destroyed, or the next
// device reset would call into freed memory.
void GfxDeviceD3D9::RegisterDynamicVBO(VBOD3D9* vbo)
{
    m_DynamicVBOs.push_back(vbo);
}

void GfxDeviceD3D9::UnregisterDynamicVBO(VBOD3D9* vbo)
{
    // Removing a buffer that is not in the list is harmless, as the erased range is then empty.
    m_DynamicVBOs.erase(std::remove(m_DynamicVBOs.begin(), m_DynamicVBOs.end(), vbo), m_DynamicVBOs.end());
}

D3D9::VertexDeclaration* GfxDeviceD3D9::GetVertexDeclaration(uint32_t channelMask)
{
    return m_Declarations->Get(GetD3D9Device(), channelMask);
}

void GfxDeviceD3D9::ReleaseFrameQueries()
{
    // Released without waiting for the GPU; the fences only serve to limit queued frames.
    for (Query* query : m_FrameQueries)
        query->Release();
    m_FrameQueries.clear();
}

// Direct3D 9 refuses to reset while anything in the default pool is alive. Registered buffers lose
// only their vertex buffer and stay in the list, and the streaming buffer comes back on its next
// use.
void GfxDeviceD3D9::ReleaseDynamicResources()
{
    m_DynamicVBO.reset();
    ReleaseFrameQueries();
    for (VBOD3D9* vbo : m_DynamicVBOs)
        vbo->ReleaseVertexBuffer();
    VBOD3D9::ReleaseSharedIndexBuffer();
}

// ---- Render surfaces ----

RenderSurfaceHandle GfxDeviceD3D9::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                            RenderTextureFormat format, bool isPowerOfTwo,
                                                            bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    const RenderSurfaceHandle handle = m_RenderTextures->CreateColorSurface(
        textureID, width, height, format, isPowerOfTwo, isCubemap, hasMipMaps, outSizeBytes);
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    return handle;
}

RenderSurfaceHandle GfxDeviceD3D9::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                            DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                            bool isShadowMap, int& outSizeBytes)
{
    const RenderSurfaceHandle handle = m_RenderTextures->CreateDepthSurface(textureID, width, height, depthFormat,
                                                                            isPowerOfTwo, isShadowMap, outSizeBytes);
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    return handle;
}

void GfxDeviceD3D9::DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes)
{
    // The size must be the one reported at creation, because the statistics subtract it without
    // checking.
    GetFrameStats().RemoveRenderSurfaceBytes(sizeBytes);
    m_RenderTextures->DestroySurface(handle);
}

bool GfxDeviceD3D9::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace)
{
    if (!m_RenderTextures->SetRenderTargets(color, depth, mipLevelOrFace))
        return false;
    // The colour write mask depends on whether the target has colour.
    ForgetBlendState();
    return true;
}

void GfxDeviceD3D9::ResolveDepthWithRESZ(TextureID texture)
{
    Device* device = GetD3D9Device();
    if (device == nullptr || !gGraphicsCaps.d3d.hasRESZ)
        return;
    // The driver reads a point size of this value as "resolve the depth buffer into the texture
    // bound to sampler 0"; the point itself draws nothing.
    const uint32_t kResolveCommand = 0x7FA05000;
    // Gives the cache a different value first. If the command from an earlier resolve were still
    // recorded, setting it again would be dropped as a repeat and no resolve would happen.
    SetRenderStateCached(kRsPointSize, 0);
    SetTexture(0, texture, kTexDim2D);
    const float point[3] = {0.0f, 0.0f, 0.0f};
    // The draw makes the driver take up the texture binding before the command that refers to it.
    device->DrawPrimitiveUP(kPrimPointList, 1, point, sizeof(point));
    SetRenderStateCached(kRsPointSize, kResolveCommand);
}

RenderSurfaceHandle GfxDeviceD3D9::GetActiveRenderColorSurface() const
{
    return m_RenderTextures->GetActiveColor();
}

RenderSurfaceHandle GfxDeviceD3D9::GetActiveRenderDepthSurface() const
{
    return m_RenderTextures->GetActiveDepth();
}

bool GfxDeviceD3D9::ActiveTargetHasColor() const
{
    return m_RenderTextures->ActiveTargetHasColor();
}

// ---- Textures ----

void GfxDeviceD3D9::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width,
                                    int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                    int masterTextureLimit, int usageMode)
{
    // Without a device the upload is dropped silently; the other upload calls behave the same way.
    if (Device* device = GetD3D9Device())
        m_Textures->Upload2D(*device, texture, dimension, data, width, height, format, mipCount, uploadFlags,
                             masterTextureLimit, usageMode, GetFrameStats().GetMemory());
}

void GfxDeviceD3D9::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                                           int width, int height, TextureFormat format)
{
    if (Device* device = GetD3D9Device())
        m_Textures->UploadSubData2D(*device, texture, data, mipLevel, x, y, width, height, format);
}

void GfxDeviceD3D9::UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                      TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    if (Device* device = GetD3D9Device())
        m_Textures->UploadCube(*device, texture, data, faceDataSize, size, format, mipCount, uploadFlags);
}

void GfxDeviceD3D9::UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                                    TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    if (Device* device = GetD3D9Device())
        m_Textures->Upload3D(*device, texture, data, width, height, depth, format, mipCount, uploadFlags);
}

bool GfxDeviceD3D9::HasTexture(TextureID texture) const
{
    return m_Textures->HasTexture(texture);
}

// ---- Frames ----

void GfxDeviceD3D9::BeginFrame()
{
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    // A lost device has three outcomes: ready to be reset, still unavailable, or usable again.
    // Only the last goes on to open a scene in this frame.
    if (IsD3D9DeviceLost())
    {
        const Result result = device->TestCooperativeLevel();
        if (result == kErrDeviceNotReset)
        {
            // The order matters: buffers and render textures go before the reset, which would fail
            // with them alive, and the state is invalidated after it, because a reset returns the
            // device to its defaults.
            ReleaseDynamicResources();
            RecreateGfxResources(kGfxRecreateReleaseRenderTextures);
            ResetD3D9Device();
            InvalidateState();
            return;
        }
        if (!Succeeded(result))
            return;
        // The lost flag has to be cleared before the invalidation, which sends no baseline state
        // while the flag is set.
        RefreshD3D9BackBuffer();
        SetD3D9DeviceLost(false);
        // The device forgot everything it was told: so do both caches.
        InvalidateState();
    }
    device->BeginScene();
    SetD3D9InScene(true);
}

void GfxDeviceD3D9::EndFrame()
{
    Device* device = GetD3D9Device();
    // BeginFrame may have returned without opening a scene, so the scene flag is tested too;
    // ending a scene that never began is an error in Direct3D.
    if (device == nullptr || IsD3D9DeviceLost() || !IsD3D9InScene())
        return;
    device->EndScene();
    SetD3D9InScene(false);
    LimitQueuedFrames();
}

// Places a fence behind this frame's commands and waits on the oldest ones until fewer than limit
// remain. With a limit of 2, the second fence makes it wait for the first. Limits 0 and 1 both
// wait for the frame just ended, and a negative limit means no waiting.
void GfxDeviceD3D9::LimitQueuedFrames()
{
    const int limit = GetMaxBufferedFrames();
    Device* device = GetD3D9Device();
    if (limit < 0 || device == nullptr)
        return;
    Query* query = nullptr;
    if (Succeeded(device->CreateQuery(kQueryEvent, &query)) && query != nullptr)
    {
        // A fence that could not be issued would tell nothing about this frame, so it is not
        // queued.
        if (Succeeded(query->Issue(kIssueEnd)))
            m_FrameQueries.push_back(query);
        else
            query->Release();
    }
    while (!m_FrameQueries.empty() && static_cast<int>(m_FrameQueries.size()) >= limit)
    {
        Query* oldest = m_FrameQueries.front();
        Result result;
        // The flush flag pushes pending commands to the GPU; without it the fence might sit in an
        // unsent batch and the loop would not end. Any answer other than "not yet", a lost device
        // included, stops the wait.
        while ((result = oldest->GetData(nullptr, 0, kGetDataFlush)) == kFalse)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        oldest->Release();
        m_FrameQueries.erase(m_FrameQueries.begin());
    }
}

bool GfxDeviceD3D9::IsOutsideFrame() const
{
    return !IsD3D9InScene();
}

// A loss is only noted here. Recovery waits for the next BeginFrame, outside any scene.
void GfxDeviceD3D9::PresentFrame()
{
    Device* device = GetD3D9Device();
    if (device == nullptr || IsD3D9DeviceLost())
        return;
    const Result result = device->Present();
    // An internal driver error is handled like a loss, so it goes through the same test and
    // recovery.
    if (result == kErrDeviceLost || result == kErrDriverInternalError)
        SetD3D9DeviceLost(true);
}

bool GfxDeviceD3D9::IsValidState() const
{
    return !IsD3D9DeviceLost();
}

// ---- Immediate mode ----

void GfxDeviceD3D9::ImmediateVertex(float x, float y, float z)
{
    m_Immediate->Vertex(x, y, z);
}

void GfxDeviceD3D9::ImmediateNormal(float x, float y, float z)
{
    m_Immediate->Normal(x, y, z);
}

void GfxDeviceD3D9::ImmediateColor(float r, float g, float b, float a)
{
    m_Immediate->Color(r, g, b, a);
}

void GfxDeviceD3D9::ImmediateTexCoordAll(float x, float y, float z)
{
    m_Immediate->TexCoordAll(x, y, z);
}

void GfxDeviceD3D9::ImmediateTexCoord(int unit, float x, float y, float z)
{
    m_Immediate->TexCoord(unit, x, y, z);
}

void GfxDeviceD3D9::ImmediateBegin(GfxPrimitiveType type)
{
    m_Immediate->Begin(type);
}

void GfxDeviceD3D9::ImmediateEnd()
{
    m_Immediate->End();
}

// ---- Read-back ----

bool GfxDeviceD3D9::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba)
{
    return CaptureScreenshotD3D9(left, bottom, width, height, rgba);
}

bool GfxDeviceD3D9::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                  int destY)
{
    return ReadbackImageD3D9(image, left, bottom, width, height, destX, destY);
}

void GfxDeviceD3D9::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                                          int height)
{
    GrabIntoRenderTextureD3D9(*m_Textures, color, x, y, width, height);
}

// ---- Draw set-up ----

void GfxDeviceD3D9::BeforeDrawCall(bool immediateMode)
{
    // Immediate-mode draws use Direct3D's own pipeline even where generated shaders are the rule.
    const int generatedShaders = gGraphicsCaps.d3d.fixedFunctionByVertexShaders && !immediateMode ? 1 : 0;
    m_LastGeneratedShaderChoice = generatedShaders;
    Matrix4x4f worldView;
    GetWorldViewMatrix(worldView);

    const D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    // The hook runs before the matrices are sent, so a bound program's registers are written last
    // and are not overwritten by the set-up.
    if (hooks.setupFixedFunction != nullptr)
        hooks.setupFixedFunction(*this, generatedShaders != 0, m_VertexShaderBound);

    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    // A vertex program reads its matrices from constant registers: without them it would
    // transform every vertex by whatever the registers last held.
    if (m_VertexShaderBound)
        SendBuiltinMatrices(*device, worldView);
    if (IsD3D9MixedVertexProcessing())
    {
        // The mode is switched only when the wish and the current mode differ, so runs of similar
        // draws cause no calls. m_SoftwareProcessingOn must therefore follow each change made to
        // the device.
        if (m_SoftwareProcessingFlags != 0 && !m_SoftwareProcessingOn)
        {
            device->SetSoftwareVertexProcessing(true);
            m_SoftwareProcessingOn = true;
        }
        else if (m_SoftwareProcessingFlags == 0 && m_SoftwareProcessingOn)
        {
            device->SetSoftwareVertexProcessing(false);
            m_SoftwareProcessingOn = false;
        }
    }
}

void GfxDeviceD3D9::SendBuiltinMatrices(Device& device, const Matrix4x4f& worldView)
{
    const BuiltinMatrixParamBinding* table = GetBuiltinMatrixParams();
    // Registers hold rows: a matrix stored by columns goes transposed, one stored by rows as is.
    const auto send = [&](int param, const Matrix4x4f& matrix, bool transpose) {
        // A negative location means the program does not use this matrix. A used one takes four
        // registers in a row from its location.
        const int location = table[param].location;
        if (location < 0)
            return;
        Matrix4x4f rows;
        if (transpose)
            TransposeMatrix4x4(matrix, rows);
        else
            rows = matrix;
        device.SetVertexShaderConstantF(static_cast<uint32_t>(location), rows.GetPtr(), 4);
    };
    // Tested here as well as in send, to spare the multiplication for programs that do not read
    // the matrix.
    if (table[kGpuMatrixMVP].location >= 0)
    {
        Matrix4x4f mvp;
        MatrixProduct4x4(m_DeviceProjection, worldView, mvp);
        send(kGpuMatrixMVP, mvp, true);
    }
    send(kGpuMatrixModelView, worldView, true);
    send(kGpuMatrixObject2World, m_World, true);
    send(kGpuMatrixProjection, m_DeviceProjection, true);
    if (table[kGpuMatrixWorld2Object].location >= 0)
    {
        // A uniformly scaled object's normals were left unnormalised: the inverse carries the
        // scale back.
        Matrix4x4f scaled = m_World;
        if (m_Normalization == 2)
        {
            const float scale = GetBuiltinParamValues().GetVectorParam(kShaderVecScale).w;
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 3; ++row)
                    scaled.Get(row, column) *= scale;
        }
        Matrix4x4f inverse;
        // A matrix flattened by a zero scale has no inverse; identity keeps undefined numbers out
        // of the registers.
        if (!InvertMatrix3x4(scaled, inverse))
            inverse.SetIdentity();
        send(kGpuMatrixWorld2Object, inverse, true);
    }
    // The program wants the transposed matrix in rows, and those are the columns already in
    // memory, so no transposition is needed. The inverse transpose below works the same way.
    send(kGpuMatrixTransposeModelView, worldView, false);
    if (table[kGpuMatrixInvTransModelView].location >= 0)
    {
        Matrix4x4f scaled = worldView;
        if (m_Normalization == 2)
        {
            const float length = std::sqrt(m_World.Get(0, 0) * m_World.Get(0, 0) + m_World.Get(1, 0) * m_World.Get(1, 0) +
                                           m_World.Get(2, 0) * m_World.Get(2, 0));
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 3; ++row)
                    scaled.Get(row, column) *= length;
        }
        Matrix4x4f inverse;
        if (!InvertMatrix4x4General(scaled, inverse))
            inverse.SetIdentity();
        send(kGpuMatrixInvTransModelView, inverse, false);
    }
    // These are the matrices as SetTextureTransform left them, including its column changes for
    // plain UV coordinates.
    for (int unit = 0; unit < 8; ++unit)
        send(kGpuMatrixTexture0 + unit, m_TextureMatrices[unit], true);
}

// ---- Creation ----

GpuProgram* GfxDeviceD3D9::CreateGpuProgram(const std::string& text, ShaderErrors& errors)
{
    return CreateGpuProgramD3D9(text);
}

// Returns null when the requested device cannot be loaded; otherwise the caller owns the result.
// The reference flag selects Direct3D's reference rasteriser instead of the hardware.
GfxDevice* CreateGfxDeviceD3D9(bool reference)
{
    if (!LoadD3D9(reference ? kDeviceREF : kDeviceHAL))
    {
        // Undoes whatever part of the load succeeded, so another attempt starts from nothing.
        UnloadD3D9();
        return nullptr;
    }
    FillGraphicsCapsD3D9(gGraphicsCaps);
    // The hooks must be in place before the constructor, whose InvalidateState already calls one
    // of them.
    InstallD3D9Pipeline();
    GfxDevice* device = new GfxDeviceD3D9();
    InstallGfxDeviceFrameServices();
    return device;
}
