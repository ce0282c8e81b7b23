/*
 * Filters state changes between the renderer and a backend. Each setter compares its arguments
 * with the values held in the state cache, counts a repeat in the frame statistics, and otherwise
 * records the new value before calling the backend's Impl hook. State objects come from
 * per-descriptor maps, so equal descriptors share one pointer and the setters can compare
 * addresses instead of contents. Invalidating or forgetting an entry gives it a value that no
 * normal request matches, which lets the next call through. The rest holds values that backends
 * read back when drawing, such as the scale-and-offset bindings and the matrix table, plus the
 * pointer to the current device.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

// The maps hand out addresses of their own elements. This works because std::map never moves an
// element when others are inserted; a container that relocates its elements would leave callers
// and the state cache with dangling pointers.
struct GfxDevice::StateObjectCache
{
    std::map<GfxBlendState, DeviceBlendState> blend;
    std::map<GfxDepthState, DeviceDepthState> depth;
    std::map<GfxStencilState, DeviceStencilState> stencil;
    std::map<GfxRasterState, DeviceRasterState> raster;
};

namespace
{
// What no vertex program binds: every built-in matrix unused.
struct DefaultBuiltinMatrixTable
{
    BuiltinMatrixParamBinding entries[kBuiltinGpuMatrixParamCount];
};
const DefaultBuiltinMatrixTable s_DefaultBuiltinMatrixTable;

// Not owned, and the base destructor does not clear it, so whoever destroys the device has to
// install null or another device.
GfxDevice* s_CurrentDevice = nullptr;

bool IsValidUnit(int unit)
{
    if (unit >= 0 && unit < kMaxSupportedTextureUnits)
        return true;
    ErrorString(FormatString("Texture unit %d out of range", unit));
    return false;
}
} // namespace

void GfxDevice::StateCache::Invalidate()
{
    *this = StateCache();
    // The two arrays have no initialisers of their own, and zero would not do: 0 is the name a
    // disabled unit records, so unknown needs the separate value -1.
    for (int unit = 0; unit < kMaxSupportedTextureUnits; ++unit)
    {
        textures[unit] = -1;
        textureDimensions[unit] = kTexDimUnknown;
    }
}

GfxDevice::GfxDevice(GfxDeviceRenderer renderer)
    : m_Renderer(renderer),
      m_BuiltinParamValues(new BuiltinShaderParams()),
      m_BuiltinMatrixParams(s_DefaultBuiltinMatrixTable.entries),
      m_StateObjects(new StateObjectCache())
{
    // Only the cache is reset here. InvalidateState would also call a pure virtual hook, which
    // must not happen while the base class is still being constructed.
    m_State.Invalidate();
}

// Defaulted here rather than in the header because the unique_ptr members need the complete types
// to delete them.
GfxDevice::~GfxDevice() = default;

// ---- State cache ----

void GfxDevice::InvalidateState()
{
    m_State.Invalidate();
    // Fog is forgotten before the hook runs and marked as off only afterwards, so the hook never
    // sees the stale values and a DisableFog right after this counts as a repeat.
    m_FogParams = GfxFogParams();
    InvalidateStateImpl();
    // The backend switched fog off in the API.
    m_FogParams.mode = kFogDisabled;
    m_FogParams.density = 0;
}

const DeviceBlendState* GfxDevice::CreateBlendState(const GfxBlendState& state)
{
    auto found = m_StateObjects->blend.find(state);
    if (found != m_StateObjects->blend.end())
        return &found->second;
    DeviceBlendState& created = m_StateObjects->blend[state];
    // The descriptor is stored before the translate hook runs, because the hook receives nothing
    // but this object.
    created.sourceState = state;
    TranslateBlendState(created);
    return &created;
}

const DeviceDepthState* GfxDevice::CreateDepthState(const GfxDepthState& state)
{
    auto found = m_StateObjects->depth.find(state);
    if (found != m_StateObjects->depth.end())
        return &found->second;
    DeviceDepthState& created = m_StateObjects->depth[state];
    created.sourceState = state;
    TranslateDepthState(created);
    return &created;
}

const DeviceStencilState* GfxDevice::CreateStencilState(const GfxStencilState& state)
{
    auto found = m_StateObjects->stencil.find(state);
    if (found != m_StateObjects->stencil.end())
        return &found->second;
    DeviceStencilState& created = m_StateObjects->stencil[state];
    created.sourceState = state;
    TranslateStencilState(created);
    return &created;
}

const DeviceRasterState* GfxDevice::CreateRasterState(const GfxRasterState& state)
{
    auto found = m_StateObjects->raster.find(state);
    if (found != m_StateObjects->raster.end())
        return &found->second;
    DeviceRasterState& created = m_StateObjects->raster[state];
    created.sourceState = state;
    // Both biases are filled in before the hook, so a backend that needs other units can overwrite
    // them and one without an override keeps the descriptor's values.
    created.apiDepthBias = static_cast<float>(state.depthBias);
    created.apiSlopeScaledDepthBias = state.slopeScaledDepthBias;
    TranslateRasterState(created);
    return &created;
}

// Each setter compares with what it last passed on; a repeat is only counted. A null state
// object is recorded (so that the same real state afterwards goes through) but never applied.

void GfxDevice::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // The reference value is part of the key: the same state object with alphaRef 0.5 after 0.3
    // goes through. The known flag tells a recorded null from a forgotten entry.
    if (m_State.blendKnown && state == m_State.blend && alphaRef == m_State.alphaRef)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.blend = state;
    m_State.alphaRef = alphaRef;
    m_State.blendKnown = true;
    // The first null leaves without being counted; a second null in a row matches the cache above
    // and counts as a repeat.
    if (state == nullptr)
        return;
    m_Stats.AddStateChange(false);
    SetBlendStateImpl(*state, alphaRef);
}

void GfxDevice::SetRasterState(const DeviceRasterState* state)
{
    if (m_State.rasterKnown && state == m_State.raster)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.raster = state;
    m_State.rasterKnown = true;
    if (state == nullptr)
        return;
    m_Stats.AddStateChange(false);
    SetRasterStateImpl(*state);
}

void GfxDevice::SetDepthState(const DeviceDepthState* state)
{
    if (m_State.depthKnown && state == m_State.depth)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.depth = state;
    m_State.depthKnown = true;
    if (state == nullptr)
        return;
    m_Stats.AddStateChange(false);
    SetDepthStateImpl(*state);
}

void GfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (m_State.stencilKnown && state == m_State.stencil && stencilRef == m_State.stencilRef)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.stencil = state;
    m_State.stencilRef = stencilRef;
    m_State.stencilKnown = true;
    if (state == nullptr)
        return;
    m_Stats.AddStateChange(false);
    SetStencilStateImpl(*state, stencilRef);
}

void GfxDevice::SetUserBackfaceMode(bool enable)
{
    // The cached switch is an int with three values: -1 equals neither 0 nor 1, so the first call
    // after invalidation passes whichever value it brings.
    if (m_State.userBackface == static_cast<int>(enable))
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.userBackface = enable;
    m_Stats.AddStateChange(false);
    SetUserBackfaceModeImpl(enable);
}

void GfxDevice::SetNormalizationBackface(int normalization, bool backface)
{
    if (m_State.normalization == normalization && m_State.backface == static_cast<int>(backface))
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.normalization = normalization;
    m_State.backface = backface;
    m_Stats.AddStateChange(false);
    SetNormalizationBackfaceImpl(normalization, backface);
}

void GfxDevice::SetFFLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial)
{
    if (m_State.lighting == static_cast<int>(on) && m_State.separateSpecular == static_cast<int>(separateSpecular) &&
        m_State.colorMaterial == colorMaterial)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    m_State.lighting = on;
    m_State.separateSpecular = separateSpecular;
    m_State.colorMaterial = colorMaterial;
    m_Stats.AddStateChange(false);
    SetFFLightingImpl(on, separateSpecular, colorMaterial);
}

void GfxDevice::SetTexture(int unit, TextureID texture, TextureDimension dimension)
{
    if (!IsValidUnit(unit))
        return;
    if (m_State.textures[unit] == texture && m_State.textureDimensions[unit] == dimension)
    {
        m_Stats.AddTextureChange(true);
        return;
    }
    // Recorded before the hook is called, so a backend that forgets the unit's target from inside
    // its hook has the last word; writing afterwards would undo that.
    m_State.textures[unit] = texture;
    m_State.textureDimensions[unit] = dimension;
    m_Stats.AddTextureChange(false);
    SetTextureImpl(unit, texture, dimension);
}

void GfxDevice::DisableTextureUnit(int unit)
{
    if (!IsValidUnit(unit))
        return;
    // The dimension alone decides, so a forgotten unit (kTexDimUnknown) is still switched off in
    // the backend.
    if (m_State.textureDimensions[unit] == kTexDimNone)
    {
        m_Stats.AddTextureChange(true);
        return;
    }
    m_State.textures[unit] = 0;
    m_State.textureDimensions[unit] = kTexDimNone;
    m_Stats.AddTextureChange(false);
    DisableTextureUnitImpl(unit);
}

void GfxDevice::ForgetTextureUnit(int unit)
{
    // Out-of-range units are ignored silently here, while the setters report them.
    if (unit < 0 || unit >= kMaxSupportedTextureUnits)
        return;
    m_State.textures[unit] = -1;
    m_State.textureDimensions[unit] = kTexDimUnknown;
}

void GfxDevice::ForgetTextureUnitTarget(int unit)
{
    if (unit < 0 || unit >= kMaxSupportedTextureUnits)
        return;
    m_State.textureDimensions[unit] = kTexDimUnknown;
}

TextureID GfxDevice::GetBoundTexture(int unit) const
{
    // The unknown marker -1 is turned into 0, so callers cannot tell a forgotten unit from an
    // empty one.
    if (unit < 0 || unit >= kMaxSupportedTextureUnits || m_State.textures[unit] < 0)
        return 0;
    return m_State.textures[unit];
}

void GfxDevice::DeleteTexture(TextureID texture)
{
    for (int unit = 0; unit < kMaxSupportedTextureUnits; ++unit)
    {
        // Without this, a later SetTexture with the same name and dimension would be dropped as a
        // repeat although the texture behind it is gone.
        if (m_State.textures[unit] == texture)
            ForgetTextureUnit(unit);
    }
    DeleteTextureImpl(texture);
}

namespace
{
bool SameFog(const GfxFogParams& a, const GfxFogParams& b)
{
    // The colour is compared bit by bit, so 0.0 and -0.0 count as different and merely cause one
    // more send.
    return a.mode == b.mode && a.start == b.start && a.end == b.end && a.density == b.density &&
           std::memcmp(a.color, b.color, sizeof(a.color)) == 0;
}
} // namespace

void GfxDevice::EnableFog(const GfxFogParams& fog)
{
    if (SameFog(fog, m_FogParams))
    {
        m_Stats.AddStateChange(true);
        return;
    }
    // Copied before the cache is overwritten, because the hook needs the old and the new values
    // side by side.
    const GfxFogParams previous = m_FogParams;
    m_FogParams = fog;
    m_Stats.AddStateChange(false);
    EnableFogImpl(fog, previous);
}

void GfxDevice::DisableFog()
{
    // Unknown counts as on: after InvalidateState nothing is known until fog is switched off.
    if (m_FogParams.mode == kFogDisabled)
    {
        m_Stats.AddStateChange(true);
        return;
    }
    // Start, end and colour stay as last sent, so the next EnableFog hands them to the backend as
    // previous values and unchanged ones need not be sent again.
    m_FogParams.mode = kFogDisabled;
    m_FogParams.density = 0;
    m_Stats.AddStateChange(false);
    DisableFogImpl();
}

// ---- Textures and render textures ----

TextureID GfxDevice::CreateTextureID()
{
    // The atomic increment returns the new value, so two threads get different names, and 0 stays
    // free to mean no texture.
    return ++m_TextureIDCounter;
}


bool GfxDevice::IsRenderTextureSizeSupported(int width, int height, RenderTextureFormat format,
                                             DepthBufferFormat depthFormat) const
{
    // Either side over the maximum is refused: a surface may not exceed it in any direction.
    const int maximum = gGraphicsCaps.maxRenderTextureSize;
    return width <= maximum && height <= maximum;
}

// ---- Base state ----

void GfxDevice::SetBackBufferStats(int width, int height, int colorBytesPerPixel, int frontBytesPerPixel,
                                   int depthBytesPerPixel, int samples)
{
    // Colour and depth are stored per sample, the front buffer once. With 4 bytes each and 4
    // samples a pixel takes (4 + 4) * 4 + 4 = 36 bytes; at 8192 x 8192 that is 2415919104, beyond
    // a 32-bit int, hence the 64-bit arithmetic. A sample count of 0 is computed as 1.
    const int64_t bytesPerPixel =
        static_cast<int64_t>(colorBytesPerPixel + depthBytesPerPixel) * std::max(samples, 1) + frontBytesPerPixel;
    m_Stats.SetBackBuffer(width, height, samples, static_cast<int64_t>(width) * bytesPerPixel * height);
}

bool GfxDevice::AddTextureScaleOffsetBinding(int programType, int location, int texturePropertyID)
{
    if (m_TextureScaleOffsetBindingCount >= kMaxTextureScaleOffsetBindings)
        return false;
    TextureScaleOffsetBinding& binding = m_TextureScaleOffsetBindings[m_TextureScaleOffsetBindingCount++];
    // Clearing the list only resets the count, so a reused slot still holds its old value until
    // this restores tiling 1, 1 and offset 0, 0.
    binding = TextureScaleOffsetBinding();
    binding.programType = programType;
    binding.location = location;
    binding.texturePropertyID = texturePropertyID;
    return true;
}

void GfxDevice::AddTextureScaleOffsetBindings(const GpuProgramParameters& params, int programType)
{
    for (const GpuProgramParameters::ScaleOffsetParam& param : params.GetScaleOffsetParams())
    {
        // Once one is refused the list is full and the rest would be refused too. With 14 held, a
        // program with 4 parameters gets its first 2 bound.
        if (!AddTextureScaleOffsetBinding(programType, param.location, param.texturePropertyID))
            return;
    }
}

void GfxDevice::SetTextureScaleOffsetValue(int texturePropertyID, const float value[4])
{
    if (texturePropertyID == -1)
        return;
    // The search goes on after a match because several bindings can name the same property, for
    // instance one per program type. Only bindings already in the list receive the value; nothing
    // is kept for ones added later.
    for (int i = 0; i < m_TextureScaleOffsetBindingCount; ++i)
    {
        TextureScaleOffsetBinding& binding = m_TextureScaleOffsetBindings[i];
        if (binding.texturePropertyID == texturePropertyID)
            std::memcpy(binding.value, value, sizeof(binding.value));
    }
}

void GfxDevice::SetBuiltinMatrixParams(const BuiltinMatrixParamBinding* table)
{
    // The pointer is kept, not the entries, so the table must outlive its binding. Falling back to
    // the default table means readers never meet a null.
    m_BuiltinMatrixParams = table != nullptr ? table : s_DefaultBuiltinMatrixTable.entries;
}

void GfxDevice::SetMaxBufferedFrames(int frames)
{
    // For example, -5 becomes -1 and 25 becomes 10; 0 is kept as a setting distinct from the
    // driver default.
    m_MaxBufferedFrames = std::min(std::max(frames, -1), 10);
}

// ---- The current device ----

GfxDevice& GetGfxDevice()
{
    return *s_CurrentDevice;
}

GfxDevice* GetGfxDevicePointer()
{
    return s_CurrentDevice;
}

void SetGfxDevice(GfxDevice* device)
{
    s_CurrentDevice = device;
}
