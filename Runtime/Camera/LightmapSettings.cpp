/*
 * Keeps a level's list of baked lightmaps and binds one entry's textures, shader keywords and
 * tiling for a renderer. The serialized list holds texture references, and a parallel table holds
 * the device names resolved from them, where zero means there is nothing to bind. Loading,
 * replacing and appending each end by rebuilding that table. The two must stay equal in length,
 * because binding checks the index against the table and then reads both. Level loading reaches
 * the counting and appending code through function pointers placed in a shared service table.
 */
#include "Runtime/Camera/LightmapSettings.h"

#include <algorithm>

#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderTexture.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(LightmapSettings)

namespace
{
TextureID TextureIDOf(const PPtr<Texture2D>& reference)
{
    Texture2D* texture = reference;
    return texture != nullptr ? texture->GetTextureID() : 0;
}

// Binds a lightmap texture to a built-in slot; a texture that no longer resolves is bound by its
// device name alone.
void BindLightmapSlot(BuiltinShaderParams& params, int slot, const PPtr<Texture2D>& reference, TextureID id)
{
    TexEnv* environment = params.GetWritableTexEnvParam(slot);
    if (environment == nullptr)
        return;
    // Texel size vectors run parallel to the texture slots, so adding the slot number to the first
    // one finds the vector that belongs to this slot.
    Vector4f* texelSize = &params.GetWritableVectorParam(kShaderVecWhiteTexelSize + slot);
    if (Texture2D* texture = reference)
    {
        const ShaderTexture record = texture->GetShaderTexture();
        environment->SetTexture(&record, texelSize);
        return;
    }
    environment->AssignTexture(id, kTexDim2D, nullptr);
}

// The built-in black texture, as the device's black slot shows it.
void BindBlack(BuiltinShaderParams& params, int slot)
{
    // Name and dimension are both copied from the black slot, so the target matches whatever that
    // slot holds. If either slot is unavailable, the target keeps its earlier binding.
    const TexEnv* black = params.GetTexEnvParam(kShaderTexEnvBlack);
    TexEnv* environment = params.GetWritableTexEnvParam(slot);
    if (black == nullptr || environment == nullptr)
        return;
    environment->AssignTexture(black->GetTextureID(), black->GetTextureDimension(), nullptr);
}

int GetLightmapCountOf(Object* settings)
{
    // An object of another class fails the cast and counts as having no lightmaps.
    LightmapSettings* lightmaps = DynamicObjectCast<LightmapSettings>(settings);
    return lightmaps != nullptr ? lightmaps->GetLightmapCount() : 0;
}

void AppendLightmapsOf(Object* current, Object* other)
{
    LightmapSettings* target = DynamicObjectCast<LightmapSettings>(current);
    LightmapSettings* source = DynamicObjectCast<LightmapSettings>(other);
    if (target != nullptr && source != nullptr)
        target->AppendLightmaps(source->GetLightmaps());
}
} // namespace

template<class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Lightmap, "m_Lightmap");
    transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
}

LightmapSettings::LightmapSettings(ObjectAllocator& allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
    // The mode and the dual lightmap flag have no initializers of their own, so this call gives
    // them their first values.
    ResetToDefaults();
}

LightmapSettings::~LightmapSettings() = default;

void LightmapSettings::ResetToDefaults()
{
    m_Lightmaps.clear();
    m_LightmapsMode = 1;
    m_UseDualLightmapsInForward = false;
    // Cleared together with the list, so that no index passes HasLightmap while the list is empty.
    m_Table.clear();
}

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
    transfer.Transfer(m_UseDualLightmapsInForward, "m_UseDualLightmapsInForward");
    // Pads the stream after the single bool, so whatever follows starts aligned.
    transfer.AlignStream();
}

QUARN_IMPLEMENT_TRANSFER(LightmapSettings)

void LightmapSettings::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Transfer fills only the list. Until this runs, the table still describes the entries from
    // before the load.
    Rebuild();
}

void LightmapSettings::Rebuild()
{
    // Replaces every old entry with zeros and sets the length to match the list, so names from a
    // previous list cannot survive.
    m_Table.assign(m_Lightmaps.size(), RuntimeEntry());
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        m_Table[i].lightmap = TextureIDOf(m_Lightmaps[i].m_Lightmap);
        m_Table[i].indirectLightmap = TextureIDOf(m_Lightmaps[i].m_IndirectLightmap);
    }
}

void LightmapSettings::SetLightmaps(const std::vector<LightmapData>& lightmaps)
{
    m_Lightmaps = lightmaps;
    Rebuild();
}

// With 250 entries present and 10 incoming, 4 are copied and the list grows to 260. The last 6
// hold no textures, so HasLightmap is false for them and their renderers draw with lightmaps off.
void LightmapSettings::AppendLightmaps(const std::vector<LightmapData>& lightmaps)
{
    const int current = GetLightmapCount();
    const int incoming = static_cast<int>(lightmaps.size());
    int copied = incoming;
    if (current + incoming > kMaxLightmaps)
    {
        // A list already past the limit (SetLightmaps has none) leaves no room at all: the count
        // copied must never go negative.
        copied = std::max(0, kMaxLightmaps - current);
        ErrorString(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. "
                                 "Appending only %i lightmaps. Objects that use lightmaps past that limit won't "
                                 "get proper lightmaps.",
                                 incoming, kMaxLightmaps, copied));
    }
    // Grows by the full incoming count rather than by the copied count, so an incoming entry's
    // index is always its old index plus the previous count.
    m_Lightmaps.resize(current + incoming);
    std::copy(lightmaps.begin(), lightmaps.begin() + copied, m_Lightmaps.begin() + current);
    Rebuild();
}

bool LightmapSettings::HasLightmap(int index) const
{
    // The range checks come first because the table is read only for a valid index; negative
    // indices and those past the end simply give false.
    return index >= 0 && index < static_cast<int>(m_Table.size()) && m_Table[index].lightmap != 0;
}

bool LightmapSettings::SetupRendererLightmap(int index, const Vector4f& tilingOffset, bool setLightmapMatrix) const
{
    if (!HasLightmap(index))
    {
        // The two keywords are switched as a pair on both paths, so exactly one of them is left
        // enabled by this call.
        EnableShaderKeyword(kKeywordLightmapOff);
        DisableShaderKeyword(kKeywordLightmapOn);
        return false;
    }
    EnableShaderKeyword(kKeywordLightmapOn);
    DisableShaderKeyword(kKeywordLightmapOff);
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    const RuntimeEntry& entry = m_Table[index];
    BindLightmapSlot(params, kShaderTexEnvQuarnLightmap, m_Lightmaps[index].m_Lightmap, entry.lightmap);
    // The slot is written even without an indirect texture; otherwise the one bound for the
    // previous renderer would still be there.
    if (entry.indirectLightmap != 0)
        BindLightmapSlot(params, kShaderTexEnvQuarnLightmapInd, m_Lightmaps[index].m_IndirectLightmap,
                         entry.indirectLightmap);
    else
        BindBlack(params, kShaderTexEnvQuarnLightmapInd);
    params.SetVectorParam(kShaderVecLightmapST, tilingOffset);
    if (setLightmapMatrix)
    {
        // Scale goes on the diagonal and offset in the fourth column, the same mapping as the
        // vector above. A tiling of 0.5 with an offset of 0.25 takes coordinate 1 to 0.75.
        Matrix4x4f matrix;
        matrix.SetIdentity();
        matrix.Get(0, 0) = tilingOffset.x;
        matrix.Get(1, 1) = tilingOffset.y;
        matrix.Get(0, 3) = tilingOffset.z;
        matrix.Get(1, 3) = tilingOffset.w;
        params.SetMatrixParam(kShaderMatLightmapMatrix, matrix);
    }
    return true;
}

LightmapSettings* GetLightmapSettings()
{
    // The cast is unchecked, so this manager slot must hold a LightmapSettings or null.
    return static_cast<LightmapSettings*>(GetGameManager(kLightmapSettingsSlot));
}

bool ProvideLightmapSettingsClasses()
{
    return ProvideEngineClassImplementation(ClassID::LightmapSettings, &LightmapSettings::RegisterClass, nullptr,
                                            nullptr);
}

void InstallLightmapLevelLoadServices()
{
    LevelLoadServices& level = GetLevelLoadServices();
    level.getLightmapCount = &GetLightmapCountOf;
    level.appendLightmaps = &AppendLightmapsOf;
}

void RemoveLightmapLevelLoadServices()
{
    LevelLoadServices& level = GetLevelLoadServices();
    level.getLightmapCount = nullptr;
    level.appendLightmaps = nullptr;
}
