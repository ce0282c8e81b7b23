#pragma once

// RenderSettings (class 104, manager slot 18, one per level): the level's look: fog, ambient
// light, the skybox material, halo and flare strength, the halo texture and the spot cookie. It
// owns the level's light list. Fog reaches the device only through ApplyFog (after loading and
// on every fog or ambient setter); ambient reaches fixed-function lighting through SetupAmbient
// and the forward base pass through the light selection's ambient term.
//
// Stored form (no version): "m_Fog", alignment, "m_FogColor", "m_FogMode", "m_FogDensity",
// "m_LinearFogStart", "m_LinearFogEnd", "m_AmbientLight" (older data: "m_Ambient"),
// "m_SkyboxMaterial", "m_HaloStrength", "m_FlareStrength", "m_HaloTexture", "m_SpotCookie".
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Math/Color.h"

class Material;
class Texture2D;

class RenderSettings : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(RenderSettings, LevelGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    RenderSettings(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~RenderSettings() override;

    // Accepts the old field name "m_Ambient".
    static void InitializeClass();

    void ResetToDefaults() override;
    // Fog density and halo strength into [0, 1].
    void CheckConsistency() override;
    // Light textures, fog, halo falloff; switches device lights off.
    void AwakeAfterLoad(int mode) override;

    // Global fog mode (0 when fog is off) and the fog shader values.
    void ApplyFog() const;
    // Device ambient = m_AmbientLight × 0.5 in all four channels.
    void SetupAmbient() const;
    // 1 − e^(−(density × distance)²) while fog is on, whatever the mode; else 0.
    float GetFogFactor(float distance) const;
    // m_SpotCookie, else the built-in "Soft.psd"; null when neither resolves.
    Texture2D* GetSpotCookie();
    void UpdateAllLightHalosAndFlares();

    // Each followed by ApplyFog.
    void SetUseFog(bool fog);
    void SetFogMode(int mode);
    void SetFogColor(const ColorRGBAf& color);
    void SetFogDensity(float density);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetAmbientLight(const ColorRGBAf& color);
    void SetHaloStrength(float strength);
    void SetFlareStrength(float strength);
    void SetSkyboxMaterial(Material* material);
    void SetHaloTexture(Texture2D* texture);
    void SetSpotCookie(Texture2D* texture);

    bool GetUseFog() const { return m_Fog; }
    int GetFogMode() const { return m_FogMode; }
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
    float GetHaloStrength() const { return m_HaloStrength; }
    float GetFlareStrength() const { return m_FlareStrength; }
    // Null when unset or not resolving.
    Material* GetSkyboxMaterial() const;
    int32_t GetSkyboxMaterialInstanceID() const { return m_SkyboxMaterial.GetInstanceID(); }
    Texture2D* GetHaloTexture() const;

    LightManager& GetLightManager() { return m_LightManager; }

private:
    bool m_Fog;
    ColorRGBAf m_FogColor;
    int32_t m_FogMode;
    float m_FogDensity;
    float m_LinearFogStart;
    float m_LinearFogEnd;
    ColorRGBAf m_AmbientLight;
    PPtr<Material> m_SkyboxMaterial;
    float m_HaloStrength;
    float m_FlareStrength;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Texture2D> m_SpotCookie;

    int32_t m_BuiltinSpotCookie;
    LightManager m_LightManager;
};

// Null when the level has none.
RenderSettings* GetRenderSettings();

bool ProvideRenderSettingsClasses();
