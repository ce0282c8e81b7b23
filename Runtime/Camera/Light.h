#pragma once

// Light (class 108): the component that lights the scene as a spot, directional or point light.
// While enabled on an active game object it is listed in the LightManager of the level's
// RenderSettings, from which per-object light selection and shadows read it. For rendering it
// offers a cached record for fixed-function device lights (DeviceLightData), the built-in shader
// values of one per-pixel light, and its box in the light list for culling.
//
// Stored form (version 3), after the Behaviour part: "m_Type", "m_Color", "m_Intensity",
// "m_Range", "m_SpotAngle", "m_CookieSize", "m_Shadows" (a "ShadowSettings"), "m_Cookie",
// "m_DrawHalo", "m_ActuallyLightmapped", alignment, "m_Flare", "m_RenderMode",
// "m_CullingMask", "m_Lightmapping". Version 2 and older kept no cookie size: it reads as twice
// the spot angle.
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BitField.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Texture;

enum LightType
{
    kLightTypeSpot = 0,
    kLightTypeDirectional = 1,
    kLightTypePoint = 2,
};

enum ShadowType
{
    kShadowTypeNone = 0,
    kShadowTypeHard = 1,
    kShadowTypeSoft = 2,
};

enum LightRenderMode
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

enum LightmappingMode
{
    kLightmappingRealtimeOnly = 0,
    kLightmappingAuto = 1,
    kLightmappingBakedOnly = 2,
};

// How GetLightMatrix maps world space into the light's texture space.
enum LightMatrixMode
{
    kLightMatrixSpot = 0,
    kLightMatrixPoint = 1,
    kLightMatrixDirectionalCookie = 2,
    kLightMatrixDirectional = 3,
};

struct ShadowSettings
{
    QUARN_DECLARE_SERIALIZE(ShadowSettings)

    int32_t m_Type = kShadowTypeNone;
    // 0..2, each step doubling the map; -1 takes the quality level's resolution.
    int32_t m_Resolution = -1;
    float m_Strength = 1.0f;
    int32_t m_Projection = 1;
    float m_Bias = 0.05f;
    float m_Softness = 4.0f;
    float m_SoftnessFade = 1.0f;
};

// The record a fixed-function device light is made from.
struct DeviceLightData
{
    Vector4f position;      // w = 1: world position; w = 0: the light's forward direction
    Vector4f spotDirection; // spot: forward direction; others (1, 0, 0, 0)
    ColorRGBAf color;       // m_Color × m_Intensity
    float range = 0;
    float quadraticAttenuation = 0; // 25 / range², 0 for directional lights
    float spotAngle = -1;           // degrees; -1 for lights that are not spot lights
    int32_t type = kLightTypePoint;
};

class Light : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Light, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kSerializedVersion = 3;
    static const int kMaxIntensity = 8;

    Light(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Leaves the light list when still in it.
    ~Light() override;

    // Binds "OnTransformChanged".
    static void InitializeClass();

    void ResetToDefaults() override;
    // Refreshes the light-list entry and the main-light choice (unless bit 0 of mode is set),
    // then the record cache, cookie and keyword.
    void AwakeAfterLoad(int mode) override;
    // Drops a cookie of the wrong kind (and a non-square spot cookie), clamps range, spot angle,
    // cookie size and the shadow settings.
    void CheckConsistency() override;

    void RegisterWithManager() override { AddToManager(); }
    void UnregisterFromManager() override { RemoveFromManager(); }

    // ---- Settings ----
    // Type, colour and intensity (clamped to [0, 8]) clear the record cache, choose cookie and
    // keyword again, refresh the light-list box and re-weigh the main light.
    void SetType(int type);
    void SetColor(const ColorRGBAf& color);
    void SetIntensity(float intensity);
    // max(range, 0); refreshes the light-list box.
    void SetRange(float range);
    // Clamped to [1, 179].
    void SetSpotAngle(float degrees);
    void SetCookieSize(float size);
    // Re-weighs the main light; nothing else.
    void SetShadows(int shadowType);
    // Unchanged: nothing. Otherwise stored, checked (a wrong kind is dropped) and the
    // keyword chosen again.
    void SetCookie(Texture* cookie);
    void SetRenderMode(int mode) { m_RenderMode = mode; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    void SetLightmapping(int mode) { m_Lightmapping = mode; }
    void SetActuallyLightmapped(bool lightmapped) { m_ActuallyLightmapped = lightmapped; }
    void SetDrawHalo(bool draw) { m_DrawHalo = draw; }
    ShadowSettings& GetShadowSettings() { return m_Shadows; }

    int GetType() const { return m_Type; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    float GetIntensity() const { return m_Intensity; }
    float GetRange() const { return m_Range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    float GetCookieSize() const { return m_CookieSize; }
    int GetShadows() const { return m_Shadows.m_Type; }
    const ShadowSettings& GetShadowSettings() const { return m_Shadows; }
    int GetRenderMode() const { return m_RenderMode; }
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    int GetLightmapping() const { return m_Lightmapping; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    bool GetDrawHalo() const { return m_DrawHalo; }
    // Null when unset or no longer resolving.
    Texture* GetCookie() const;
    bool HasCookie() const { return GetCookie() != nullptr; }
    int32_t GetFlareInstanceID() const { return m_Flare.GetInstanceID(); }
    // Null takes the flare away; an enabled light on an active game object updates its entry.
    void SetFlare(Object* flare);

    // m_Lightmapping when the light was actually baked, else real-time only.
    int GetLightmappingForRender() const { return m_ActuallyLightmapped ? m_Lightmapping : kLightmappingRealtimeOnly; }

    // ---- Rendering ----
    // The cached record, rebuilt on first use after any change.
    const DeviceLightData& GetDeviceLightData();
    void SetLightOnDevice(int index);
    // 1 / (1 + (25 / range²) · d²), d² the squared world distance.
    float AttenuateApprox(float squaredDistance) const;
    // World-to-light (rotation and position only) as of the last refresh.
    const Matrix4x4f& GetWorldToLightMatrix() const { return m_WorldToLight; }
    // The matrix from world space into the light's texture space; mode 3 leaves `out` as is.
    void GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const;
    // Replaces keyword bits 0..4 of the global mask by this light's keyword.
    void SetupShaderKeyword() const;
    // `_LightColor0` = colour × intensity × fade; binds the attenuation texture to
    // "_LightTexture0" when it resolves.
    void SetLightColorProps(float fade) const;
    int GetLightMatrixMode() const { return m_LightMatrixMode; }
    int GetKeywordIndex() const { return m_KeywordIndex; }
    int32_t GetAttenuationTextureInstanceID() const { return m_AttenuationTexture; }
    float GetSpotCotangent() const { return m_SpotCotangent; }
    // The transform's +z in world space, and the world position.
    Vector3f GetForwardDirection() const;
    Vector3f GetWorldPosition() const;
    // Chooses the attenuation texture, light-matrix mode and keyword; recomputes the spot
    // cotangent.
    void UpdateCookieAndKeyword();
    // Keep this light's halo and flare in the level's halo manager and the flare manager while
    // the light is enabled on an active game object (and has its halo on, or a flare asset);
    // otherwise give its entries back.
    void UpdateHalo();
    void UpdateFlare();
    // 0 and -1 when the light has no halo or flare.
    int GetHaloHandle() const { return m_HaloHandle; }
    int GetFlareHandle() const { return m_FlareHandle; }

    // -1 when not listed.
    int GetLightListIndex() const { return m_LightListIndex; }
    // For the list's owner when it goes away with its level.
    void ForgetLightListIndex() { m_LightListIndex = -1; }

    void AddToManager();
    void RemoveFromManager();
    // "OnTransformChanged": a listed light follows its transform.
    void OnTransformChangedFromMessage();

private:
    void RefreshWorldToLight();
    // Refreshes the light-list box and re-weighs the main light after a change of the kind
    // that moves or reshapes the box.
    void RefreshListEntry();
    void ConsiderMainLight();
    bool IsActiveOnGameObject() const;
    void ComputeDeviceLightData();

    int32_t m_Type;
    ColorRGBAf m_Color;
    float m_Intensity;
    float m_Range;
    float m_SpotAngle;
    float m_CookieSize;
    ShadowSettings m_Shadows;
    PPtr<Texture> m_Cookie;
    bool m_DrawHalo;
    bool m_ActuallyLightmapped;
    PPtr<Object> m_Flare;
    int32_t m_RenderMode;
    BitField m_CullingMask;
    int32_t m_Lightmapping;

    Matrix4x4f m_WorldToLight;
    float m_SpotCotangent;
    int32_t m_AttenuationTexture;
    int32_t m_LightMatrixMode;
    int32_t m_KeywordIndex;
    int32_t m_LightListIndex;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
    DeviceLightData m_DeviceLightData;
    bool m_DeviceLightDataValid;
};

// Puts the given lights on the device from index 0 (null entries skipped) after setting the
// device ambient to the RenderSettings ambient with red, green and blue halved; the rest are
// switched off.
void SetupVertexLights(Light* const* lights, int count);

bool ProvideLightClasses();
