/*
 * Stores a level's fog, ambient, skybox, halo, flare and cookie settings and passes them on to the
 * graphics device and the level's lights. Values arrive through Transfer or the setters, and
 * AwakeAfterLoad publishes the loaded ones. Fog and ambient setters republish through ApplyFog,
 * while the halo and flare strength setters make the listed lights update themselves. Code that
 * needs the device either checks for one first or, like SetupAmbient, expects it to exist.
 */
#include "Runtime/Camera/RenderSettings.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/ShaderState.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

QUARN_IMPLEMENT_OBJECT_CLASS(RenderSettings)

namespace
{
const uint32_t kRenderSettingsMetaFlags = 0x800;
// The built-in cookie of spot lights without their own.
const char* const kSoftSpotCookieName = "Soft.psd";

void BindBuiltinTexture(int slot, Texture2D* texture)
{
    // A missing texture leaves the slot with whatever was bound to it before.
    if (texture == nullptr)
        return;
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    TexEnv* environment = params.GetWritableTexEnvParam(slot);
    if (environment == nullptr)
        return;
    const ShaderTexture record = texture->GetShaderTexture();
    // The texel size goes to the vector at the same offset as the texture slot, so the texel-size
    // vectors must stay in the order of the texture slots.
    environment->SetTexture(&record, &params.GetWritableVectorParam(kShaderVecWhiteTexelSize + slot));
}
} // namespace

RenderSettings::RenderSettings(ObjectAllocator& allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode)
{
    // Set here because ResetToDefaults does not touch it. Zero means that no built-in cookie has
    // been found yet.
    m_BuiltinSpotCookie = 0;
    ResetToDefaults();
}

RenderSettings::~RenderSettings()
{
    // Lights outlive the level's settings only while the level is torn down; none may keep an
    // index into the list that goes with it.
    for (const LightListEntry& entry : m_LightManager.GetLights())
    {
        if (entry.light != nullptr)
            const_cast<Light*>(entry.light)->ForgetLightListIndex();
    }
}

void RenderSettings::InitializeClass()
{
    // Data that still carries the old field name is read into m_AmbientLight.
    SafeBinaryRead::RegisterFieldRename("RenderSettings", "m_Ambient", "m_AmbientLight");
}

void RenderSettings::ResetToDefaults()
{
    m_Fog = false;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogMode = kFogExp2;
    m_FogDensity = 0.01f;
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    // The cast gives the null a pointer type, so that the assignment from a Material pointer is
    // chosen.
    m_SkyboxMaterial = static_cast<Material*>(nullptr);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_HaloTexture = static_cast<Texture2D*>(nullptr);
    m_SpotCookie = static_cast<Texture2D*>(nullptr);
}

// The order of these calls is the order of the stored fields, so moving one changes the data
// layout. The light list and the cached cookie ID are runtime state and are not stored.
template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog", kRenderSettingsMetaFlags);
    // The flag before this is a single bool; aligning pads the stream so that the colour after it
    // starts on an aligned position.
    transfer.AlignStream();
    transfer.Transfer(m_FogColor, "m_FogColor", kRenderSettingsMetaFlags);
    transfer.Transfer(m_FogMode, "m_FogMode", kRenderSettingsMetaFlags);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kRenderSettingsMetaFlags);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", kRenderSettingsMetaFlags);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", kRenderSettingsMetaFlags);
    transfer.Transfer(m_AmbientLight, "m_AmbientLight", kRenderSettingsMetaFlags);
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", kRenderSettingsMetaFlags);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
}

QUARN_IMPLEMENT_TRANSFER(RenderSettings)

void RenderSettings::CheckConsistency()
{
    // Out-of-range values are pulled to the nearer end: a density of 1.7 becomes 1 and one of -0.2
    // becomes 0.
    Super::CheckConsistency();
    // The comparisons are written so that NaN lands on the low end too.
    m_FogDensity = m_FogDensity > 0.0f ? std::min(m_FogDensity, 1.0f) : 0.0f;
    m_HaloStrength = m_HaloStrength > 0.0f ? std::min(m_HaloStrength, 1.0f) : 0.0f;
}

void RenderSettings::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Settings can be loaded without a graphics device, and everything below needs one.
    if (GetGfxDevicePointer() == nullptr)
        return;
    if (Texture2D* attenuation = GetBuiltinAttenuationTexture())
        attenuation->SetGlobalShaderProperty("_LightTextureB0");
    ApplyFog();
    Texture2D* halo = GetHaloTexture();
    // The level's own halo texture takes precedence; the built-in one fills the slot when none is
    // set or it does not resolve.
    BindBuiltinTexture(kShaderTexEnvHaloFalloff, halo != nullptr ? halo : GetBuiltinHaloTexture());
    GetGfxDevice().DisableLights(0);
    // With bit 0 of the mode set, the lights are not updated from here.
    if ((mode & 1) == 0)
        UpdateAllLightHalosAndFlares();
}

void RenderSettings::ApplyFog() const
{
    // The global mode is set even without a device. Switching fog off leaves m_FogMode alone, so
    // switching it on again brings back the chosen mode.
    SetGlobalFogMode(m_Fog ? m_FogMode : kFogDisabled);
    // Tools write settings without any device; the values reach one when the level is loaded.
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return;
    BuiltinShaderParams& params = device->GetBuiltinParamValues();
    // Each single value is repeated in all four components, so a shader reads the same number from
    // whichever one it uses.
    params.SetVectorParam(kShaderVecFogStart,
                          Vector4f(m_LinearFogStart, m_LinearFogStart, m_LinearFogStart, m_LinearFogStart));
    params.SetVectorParam(kShaderVecFogEnd, Vector4f(m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd));
    params.SetVectorParam(kShaderVecFogDensity, Vector4f(m_FogDensity, m_FogDensity, m_FogDensity, m_FogDensity));
    params.SetVectorParam(kShaderVecFogColor, Vector4f(m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a));
}

void RenderSettings::SetupAmbient() const
{
    // The default ambient of (0.2, 0.2, 0.2, 1) reaches the device as (0.1, 0.1, 0.1, 0.5).
    const float ambient[4] = {m_AmbientLight.r * 0.5f, m_AmbientLight.g * 0.5f, m_AmbientLight.b * 0.5f,
                              m_AmbientLight.a * 0.5f};
    GetGfxDevice().SetAmbient(ambient);
}

float RenderSettings::GetFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    // With a density of 0.01 and a distance of 100, scaled is 1 and the factor is 1 - 1/e, about
    // 0.63. Squaring makes the sign of the distance irrelevant.
    const float scaled = m_FogDensity * distance;
    return 1.0f - std::exp(-(scaled * scaled));
}

Texture2D* RenderSettings::GetSpotCookie()
{
    if (Texture2D* cookie = m_SpotCookie)
        return cookie;
    // The built-in texture is remembered by ID, not by pointer, so one that has been unloaded
    // shows up as a failed lookup and is fetched again below.
    if (m_BuiltinSpotCookie != 0)
    {
        if (Texture2D* builtin = DynamicObjectCast<Texture2D>(FindObjectByInstanceID(m_BuiltinSpotCookie)))
            return builtin;
    }
    Texture2D* builtin = GetBuiltinResourceTable().GetResource<Texture2D>(kSoftSpotCookieName);
    // A failed fetch stores 0, so the next call tries the resource table again.
    m_BuiltinSpotCookie = builtin != nullptr ? builtin->GetInstanceID() : 0;
    return builtin;
}

void RenderSettings::UpdateAllLightHalosAndFlares()
{
    for (const LightListEntry& entry : m_LightManager.GetLights())
    {
        // The list may hold entries without a light, as the destructor also allows for.
        if (entry.light == nullptr)
            continue;
        // The list hands out const lights, but updating a halo or flare changes the light, hence
        // the cast.
        Light* light = const_cast<Light*>(entry.light);
        light->UpdateHalo();
        light->UpdateFlare();
    }
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

void RenderSettings::SetFogMode(int mode)
{
    // The mode is remembered while fog is off and takes effect once SetUseFog turns it on.
    m_FogMode = mode;
    ApplyFog();
}

void RenderSettings::SetFogColor(const ColorRGBAf& color)
{
    m_FogColor = color;
    ApplyFog();
}

void RenderSettings::SetFogDensity(float density)
{
    m_FogDensity = density;
    ApplyFog();
}

void RenderSettings::SetLinearFogStart(float start)
{
    m_LinearFogStart = start;
    ApplyFog();
}

void RenderSettings::SetLinearFogEnd(float end)
{
    m_LinearFogEnd = end;
    ApplyFog();
}

void RenderSettings::SetAmbientLight(const ColorRGBAf& color)
{
    m_AmbientLight = color;
    ApplyFog();
}

void RenderSettings::SetHaloStrength(float strength)
{
    m_HaloStrength = strength;
    // Lights already in the list are told at once, because changing the stored number alone would
    // not make them update.
    UpdateAllLightHalosAndFlares();
}

void RenderSettings::SetFlareStrength(float strength)
{
    m_FlareStrength = strength;
    UpdateAllLightHalosAndFlares();
}

void RenderSettings::SetSkyboxMaterial(Material* material)
{
    m_SkyboxMaterial = material;
}

void RenderSettings::SetHaloTexture(Texture2D* texture)
{
    m_HaloTexture = texture;
}

void RenderSettings::SetSpotCookie(Texture2D* texture)
{
    m_SpotCookie = texture;
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    // The conversion to a plain pointer resolves the stored reference on each call, so callers
    // should expect null and not keep the result for long.
    return m_SkyboxMaterial;
}

Texture2D* RenderSettings::GetHaloTexture() const
{
    return m_HaloTexture;
}

RenderSettings* GetRenderSettings()
{
    // The cast is unchecked, unlike the one in GetRenderManagerPointer, so this relies on the slot
    // holding nothing but a RenderSettings.
    return static_cast<RenderSettings*>(GetGameManager(kRenderSettingsSlot));
}

bool ProvideRenderSettingsClasses()
{
    // Hands over the functions that register and initialise the class; the result of that call is
    // passed straight back.
    return ProvideEngineClassImplementation(ClassID::RenderSettings, &RenderSettings::RegisterClass,
                                            &RenderSettings::InitializeClass, nullptr);
}
