/*
 * Implements a light component that lives in the level's LightManager list and keeps values
 * derived from its settings: a device-light record, a world-to-light matrix, and a cookie, matrix
 * mode and keyword choice. Setters store a value, clear the record flag where the record depends
 * on it, and run UpdateCookieAndKeyword, which also pushes the halo and flare to their managers.
 * The record is rebuilt lazily when asked for, while the matrix is refreshed only on joining the
 * list, on awake and on a transform message. The list index, halo handle and flare handle are
 * owned by the light and handed back in RemoveFromManager.
 */
#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Light)

namespace
{
// Type, colour, range, spot angle and halo carry this type-tree meta flag.
const uint32_t kLightMetaFlags = 0x800;
// Keyword bits 0..4 belong to the light kinds.
const ShaderKeywordSet kLightKeywordMask = 0x1Fu;

void OnLightTransformChanged(Object* receiver, int, const MessageArgument&)
{
    // The cast relies on the callback being registered under ClassID::Light, so the receiver is a
    // Light.
    static_cast<Light*>(receiver)->OnTransformChangedFromMessage();
}

// Written so that NaN lands on the low end: it passes no comparison.
float AtLeast(float value, float low)
{
    // The order of the comparison matters: std::max(value, low) would let NaN through, whereas
    // here a NaN range of a loaded light becomes 0.
    return value > low ? value : low;
}

float ClampToRange(float value, float low, float high)
{
    // The test against low comes first, so NaN fails it and yields low. With limits 1 and 179, 200
    // gives 179, and both 0 and NaN give 1.
    return value > low ? (value < high ? value : high) : low;
}

LightManager* GetLevelLightManager()
{
    RenderSettings* settings = GetRenderSettings();
    // The list belongs to the level's RenderSettings, so it is null while there are none. Callers
    // must check the result on each use and must not keep the pointer.
    return settings != nullptr ? &settings->GetLightManager() : nullptr;
}
} // namespace

template<class TransferFunction>
void ShadowSettings::Transfer(TransferFunction& transfer)
{
    // Names and order here define the stored layout of the nested "m_Shadows" block. Only the type
    // carries the meta flag.
    transfer.Transfer(m_Type, "m_Type", kLightMetaFlags);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Projection, "m_Projection");
    transfer.Transfer(m_Bias, "m_Bias");
    transfer.Transfer(m_Softness, "m_Softness");
    transfer.Transfer(m_SoftnessFade, "m_SoftnessFade");
}

Light::Light(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
    // ResetToDefaults leaves this flag alone, so the constructor has to give it its first value.
    m_ActuallyLightmapped = false;
    m_WorldToLight.SetIdentity();
    m_AttenuationTexture = 0;
    // Matrix mode and keyword start as directional although the default type is point. They only
    // hold until UpdateCookieAndKeyword first runs and chooses from the real type.
    m_LightMatrixMode = kLightMatrixDirectional;
    m_KeywordIndex = kKeywordDirectional;
    m_LightListIndex = -1;
    m_DeviceLightDataValid = false;
    ResetToDefaults();
}

Light::~Light()
{
    // Covers a light destroyed while still listed. RemoveFromManager then returns the halo and
    // flare entries in the same call.
    if (m_LightListIndex != -1)
        RemoveFromManager();
}

void Light::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::Light, kTransformChanged, &OnLightTransformChanged,
                                        MessageArgument::kIntParameter);
}

void Light::ResetToDefaults()
{
    m_Type = kLightTypePoint;
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    m_Shadows = ShadowSettings();
    m_DrawHalo = false;
    m_RenderMode = kLightRenderModeAuto;
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_Lightmapping = kLightmappingAuto;
    // The cotangent is derived from the angle, so it is set with it. For 30 degrees the half angle
    // is 15 degrees, its tangent about 0.268 and the cotangent about 3.73.
    m_SpotCotangent = 1.0f / std::tan(m_SpotAngle * 0.5f / 360.0f * 2.0f * 3.1415927f);
    m_DeviceLightDataValid = false;
}

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The version has to be set before the fields, because the cookie size below depends on which
    // version the data was stored with.
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.Transfer(m_Type, "m_Type", kLightMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kLightMetaFlags);
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range", kLightMetaFlags);
    // Must be transferred before the cookie size: for old data that size is computed from the
    // angle just read, so 30 degrees gives a cookie size of 60.
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kLightMetaFlags);
    // Older data sized a directional cookie by the spot angle.
    if (transfer.IsStoredVersionAtMost(2))
        m_CookieSize = m_SpotAngle * 2.0f;
    else
        transfer.Transfer(m_CookieSize, "m_CookieSize");
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", kLightMetaFlags);
    transfer.Transfer(m_ActuallyLightmapped, "m_ActuallyLightmapped");
    // The two bools before this take single bytes, so the stream is realigned before the flare
    // reference. Moving a field across this line changes the stored layout.
    transfer.AlignStream();
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_Lightmapping, "m_Lightmapping");
}

QUARN_IMPLEMENT_TRANSFER(Light)

void Light::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The list entry is touched only for an enabled light on an active object and when bit 0 of
    // mode is clear. The steps after the block run in every case, since loaded fields may have
    // changed all derived values.
    if ((mode & 1) == 0 && GetEnabled() && IsActiveOnGameObject())
    {
        // The matrix is brought up to date first, so the manager is not handed a light with a
        // stale one.
        RefreshWorldToLight();
        if (LightManager* manager = GetLevelLightManager())
        {
            // A light can be enabled yet not listed, for example when no RenderSettings existed on
            // registering. Its index is then -1 and must not reach UpdateLight.
            if (m_LightListIndex != -1)
                manager->UpdateLight(*this, m_LightListIndex);
            manager->ConsiderMainLight(*this);
        }
        UpdateHalo();
        UpdateFlare();
    }
    m_DeviceLightDataValid = false;
    UpdateCookieAndKeyword();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    if (Texture* cookie = GetCookie())
    {
        // A point light samples its cookie by direction and needs a cubemap; spot and directional
        // lights project a flat texture. A cubemap on a spot light, or a flat texture on a point
        // light, is therefore dropped.
        const bool isCube = IsDerivedFrom(cookie->GetClassIDOfInstance(), ClassID::Cubemap);
        const bool wrongKind = m_Type == kLightTypePoint ? !isCube : isCube;
        if (wrongKind)
            m_Cookie = static_cast<Texture*>(nullptr);
        else if (m_Type == kLightTypeSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", GetInstanceID());
            m_Cookie = static_cast<Texture*>(nullptr);
        }
    }
    m_Range = AtLeast(m_Range, 0.0f);
    // The limits keep the cotangent usable: at 0 degrees the tangent is 0 and its inverse
    // infinite, and near 180 the cotangent falls to 0, which GetLightMatrix divides by.
    m_SpotAngle = ClampToRange(m_SpotAngle, 1.0f, 179.0f);
    m_CookieSize = AtLeast(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = ClampToRange(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_Softness = ClampToRange(m_Shadows.m_Softness, 1.0f, 8.0f);
    m_Shadows.m_SoftnessFade = ClampToRange(m_Shadows.m_SoftnessFade, 0.1f, 5.0f);
    // Stored NaN would poison every importance and attenuation the light takes part in.
    if (!(m_Intensity == m_Intensity))
        m_Intensity = 0.0f;
}

bool Light::IsActiveOnGameObject() const
{
    // A light without a game object counts as inactive. UpdateHalo and UpdateFlare rely on this
    // check before they dereference the game object pointer.
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

// ---- Settings ----

void Light::SetType(int type)
{
    m_Type = type;
    m_DeviceLightDataValid = false;
    // Besides cookie and keyword this refreshes the flare, whose record holds a direction for a
    // directional light and a position for the others.
    UpdateCookieAndKeyword();
    RefreshListEntry();
}

void Light::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    m_DeviceLightDataValid = false;
    // Called for its last step: halo and flare colours are computed from the light's colour and
    // intensity.
    UpdateCookieAndKeyword();
    ConsiderMainLight();
}

void Light::SetIntensity(float intensity)
{
    m_Intensity = std::min(std::max(intensity, 0.0f), static_cast<float>(kMaxIntensity));
    m_DeviceLightDataValid = false;
    UpdateCookieAndKeyword();
    ConsiderMainLight();
}

void Light::SetRange(float range)
{
    m_Range = std::max(range, 0.0f);
    m_DeviceLightDataValid = false;
    UpdateCookieAndKeyword();
    RefreshListEntry();
}

void Light::SetSpotAngle(float degrees)
{
    m_SpotAngle = degrees;
    // Clamping must come before UpdateCookieAndKeyword, which computes the cotangent from the
    // stored angle.
    CheckConsistency();
    m_DeviceLightDataValid = false;
    UpdateCookieAndKeyword();
}

void Light::SetCookieSize(float size)
{
    // Nothing else needs refreshing: the device record holds no cookie size, and GetLightMatrix
    // reads the field on each call.
    m_CookieSize = std::max(size, 0.0f);
}

void Light::SetShadows(int shadowType)
{
    m_Shadows.m_Type = shadowType;
    ConsiderMainLight();
}

void Light::SetCookie(Texture* cookie)
{
    PPtr<Texture> reference(cookie);
    if (reference == m_Cookie)
        return;
    m_Cookie = reference;
    // The check works on the stored reference, so it follows the assignment, and the keyword is
    // chosen last from whatever cookie survived. A rejected cookie leaves the light with the
    // keyword of a light without one.
    CheckConsistency();
    UpdateCookieAndKeyword();
}

Texture* Light::GetCookie() const
{
    // The reference is resolved on each call, so a texture that has since been destroyed reads as
    // no cookie.
    return m_Cookie;
}

// ---- Rendering ----

Vector3f Light::GetForwardDirection() const
{
    Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
}

Vector3f Light::GetWorldPosition() const
{
    Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

void Light::ComputeDeviceLightData()
{
    DeviceLightData& data = m_DeviceLightData;
    data.color = m_Color * m_Intensity;
    data.range = m_Range;
    data.type = m_Type;
    const Vector3f forward = GetForwardDirection();
    switch (m_Type)
    {
    case kLightTypeSpot:
    {
        const Vector3f position = GetWorldPosition();
        data.position = Vector4f(position.x, position.y, position.z, 1.0f);
        data.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        // With range 10 the factor is 25 / 100 = 0.25. A zero range gives 0 instead of a division
        // by zero, which means no falloff in the formula of AttenuateApprox.
        data.quadraticAttenuation = m_Range > 0.0f ? 25.0f / (m_Range * m_Range) : 0.0f;
        data.spotAngle = m_SpotAngle;
        break;
    }
    case kLightTypeDirectional:
        data.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        data.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        data.quadraticAttenuation = 0.0f;
        data.spotAngle = -1.0f;
        break;
    case kLightTypePoint:
    {
        const Vector3f position = GetWorldPosition();
        data.position = Vector4f(position.x, position.y, position.z, 1.0f);
        data.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        data.quadraticAttenuation = m_Range > 0.0f ? 25.0f / (m_Range * m_Range) : 0.0f;
        data.spotAngle = -1.0f;
        break;
    }
    default:
        // Position, spot direction, attenuation and angle keep their previous values here. The
        // record is still marked valid below, so the error is reported once per rebuild and not on
        // every use.
        ErrorStringObject("Unsupported light type", GetInstanceID());
        break;
    }
    m_DeviceLightDataValid = true;
}

const DeviceLightData& Light::GetDeviceLightData()
{
    if (!m_DeviceLightDataValid)
        ComputeDeviceLightData();
    return m_DeviceLightData;
}

void Light::SetLightOnDevice(int index)
{
    // Fetching through the getter rebuilds a stale record first, which is why this method is not
    // const.
    const DeviceLightData& data = GetDeviceLightData();
    GfxVertexLight light;
    for (int i = 0; i < 4; ++i)
    {
        light.position[i] = data.position[i];
        light.spotDirection[i] = data.spotDirection[i];
    }
    light.color[0] = data.color.r;
    light.color[1] = data.color.g;
    light.color[2] = data.color.b;
    light.color[3] = data.color.a;
    light.range = data.range;
    light.quadAtten = data.quadraticAttenuation;
    light.spotAngle = data.spotAngle;
    light.type = data.type;
    GetGfxDevice().SetLight(index, light);
}

float Light::AttenuateApprox(float squaredDistance) const
{
    // The same factor as in the device record, but computed afresh so that this const method needs
    // no cache. At half the range the result is 1 / (1 + 6.25), about 0.14; at the full range 1 /
    // 26, about 0.04.
    const float quadratic = m_Range > 0.0f ? 25.0f / (m_Range * m_Range) : 0.0f;
    return 1.0f / (1.0f + quadratic * squaredDistance);
}

void Light::GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const
{
    // A zero range scales everything to the origin instead of dividing by zero.
    const float inverseRange = m_Range > 0.0f ? 1.0f / m_Range : 0.0f;
    switch (m_LightMatrixMode)
    {
    case kLightMatrixSpot:
    {
        Matrix4x4f scale;
        scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
        Matrix4x4f projection;
        projection.SetIdentity();
        // Makes w equal to z times twice the tangent of the half angle, so the cone's edge lands
        // at 0.5 after the divide. For 30 degrees w is about 0.536 z and the edge lies at x =
        // 0.268 z, giving 0.5. Coordinates thus run from -0.5 to 0.5 across the cone at any depth.
        projection.Get(3, 2) = 2.0f / m_SpotCotangent;
        projection.Get(3, 3) = 0.0f;
        Matrix4x4f scaled;
        // The matrices apply right to left: world to light space, then the range scale, then the
        // projection.
        MatrixProduct4x4(scale, worldToLight, scaled);
        MatrixProduct4x4(projection, scaled, out);
        break;
    }
    case kLightMatrixPoint:
    {
        Matrix4x4f scale;
        scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
        MatrixProduct4x4(scale, worldToLight, out);
        break;
    }
    case kLightMatrixDirectionalCookie:
    {
        // One cookie tile spans m_CookieSize world units, centred on the light. With size 10, x =
        // -5 maps to 0 and x = 5 to 1 after the half-unit shift. Depth is scaled to 0 because the
        // cookie does not change along the light's direction.
        const float inverseSize = m_CookieSize > 0.0f ? 1.0f / m_CookieSize : 0.0f;
        Matrix4x4f scale;
        scale.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
        Matrix4x4f translation;
        translation.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        Matrix4x4f scaled;
        MatrixProduct4x4(scale, worldToLight, scaled);
        MatrixProduct4x4(translation, scaled, out);
        break;
    }
    default:
        break;
    }
}

void Light::SetupShaderKeyword() const
{
    const ShaderKeywordSet mask = GetGlobalShaderKeywords();
    // The old light bits are cleared first; otherwise the keyword of the previously drawn light
    // would stay on beside this one. Bits above 4 belong to others and pass through.
    SetGlobalShaderKeywords((mask & ~kLightKeywordMask) | ShaderKeywordBit(m_KeywordIndex));
}

void Light::SetLightColorProps(float fade) const
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    const float scale = m_Intensity * fade;
    // The colour is set before the texture lookup, so it takes effect even when there is no
    // texture to bind. In that case "_LightTexture0" keeps what was bound before.
    params.SetVectorParam(kShaderVecLightColor0,
                          Vector4f(m_Color.r * scale, m_Color.g * scale, m_Color.b * scale, m_Color.a * scale));
    Texture* texture = DynamicObjectCast<Texture>(FindObjectByInstanceID(m_AttenuationTexture));
    if (texture == nullptr)
        return;
    if (PropertySheet* global = GetGlobalProperties())
    {
        const ShaderTexture record = texture->GetShaderTexture();
        global->SetTexture(FastPropertyName("_LightTexture0"), &record);
    }
}

void Light::UpdateCookieAndKeyword()
{
    Texture* cookie = GetCookie();
    Texture* attenuation = nullptr;
    switch (m_Type)
    {
    case kLightTypeSpot:
    {
        attenuation = cookie;
        // A spot light without its own cookie takes the level's default spot cookie, so the
        // keyword is the same either way. The texture stays null if neither exists.
        if (attenuation == nullptr)
            if (RenderSettings* settings = GetRenderSettings())
                attenuation = settings->GetSpotCookie();
        m_LightMatrixMode = kLightMatrixSpot;
        m_KeywordIndex = kKeywordSpot;
        break;
    }
    case kLightTypeDirectional:
        attenuation = cookie;
        // A directional light needs a texture, a matrix and the cookie keyword only when it has a
        // cookie. Mode and keyword must switch together, since the keyword selects shaders that
        // expect the matching matrix.
        m_LightMatrixMode = cookie != nullptr ? kLightMatrixDirectionalCookie : kLightMatrixDirectional;
        m_KeywordIndex = cookie != nullptr ? kKeywordDirectionalCookie : kKeywordDirectional;
        break;
    case kLightTypePoint:
        attenuation = cookie != nullptr ? cookie : GetBuiltinAttenuationTexture();
        m_LightMatrixMode = kLightMatrixPoint;
        m_KeywordIndex = cookie != nullptr ? kKeywordPointCookie : kKeywordPoint;
        break;
    // An unknown type keeps the last matrix mode and keyword, but its attenuation texture ID
    // becomes 0.
    default:
        break;
    }
    // Kept as an instance ID and not a pointer, so a texture destroyed later fails to resolve in
    // SetLightColorProps instead of dangling.
    m_AttenuationTexture = attenuation != nullptr ? attenuation->GetInstanceID() : 0;
    m_SpotCotangent = 1.0f / std::tan(m_SpotAngle * 0.5f / 360.0f * 2.0f * 3.1415927f);
    // Setters and the transform message rely on these two calls to carry a new colour, range, type
    // or position to the halo and flare managers.
    UpdateHalo();
    UpdateFlare();
}

// ---- Light list ----

void Light::RefreshWorldToLight()
{
    Transform* transform = QueryComponent<Transform>();
    // The matrix without scale is used so that a scaled object does not stretch the light's range
    // or cookie.
    if (transform != nullptr)
        m_WorldToLight = transform->GetWorldToLocalMatrixNoScale();
    else
        m_WorldToLight.SetIdentity();
}

void Light::AddToManager()
{
    LightManager* manager = GetLevelLightManager();
    // Without RenderSettings the light stays unlisted, with index -1, and takes no halo or flare
    // here.
    if (manager == nullptr)
        return;
    RefreshWorldToLight();
    // The returned index is the light's key for later UpdateLight and RemoveLight calls. The
    // matrix is refreshed before this, so the new entry starts from the current transform.
    m_LightListIndex = manager->AddLight(*this);
    UpdateHalo();
    UpdateFlare();
}

void Light::RemoveFromManager()
{
    if (m_LightListIndex != -1)
    {
        if (LightManager* manager = GetLevelLightManager())
            manager->RemoveLight(*this, m_LightListIndex);
        // The index is cleared even when the manager is already gone. As each handle is reset
        // after its release, a second call does nothing.
        m_LightListIndex = -1;
    }
    if (m_HaloHandle != 0)
    {
        if (HaloManager* manager = GetHaloManager())
            manager->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    // Flare handles are record indices starting at 0, so -1 marks none, whereas halo handles use 0
    // for none. The two tests must not be swapped.
    if (m_FlareHandle != -1)
    {
        GetFlareManager().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// ---- Halo and flare ----

void Light::SetFlare(Object* flare)
{
    const int32_t instanceID = flare != nullptr ? flare->GetInstanceID() : 0;
    // Compares IDs, so setting the same flare again costs nothing and neither side has to be
    // resolved.
    if (instanceID == m_Flare.GetInstanceID())
        return;
    m_Flare = PPtr<Object>(flare);
    // A light that is disabled or on an inactive object only stores the reference; its manager
    // entry is made when it is next added or awakened.
    if (GetEnabled() && IsActiveOnGameObject())
        UpdateFlare();
}

void Light::UpdateHalo()
{
    HaloManager* manager = GetHaloManager();
    if (m_DrawHalo && IsActiveOnGameObject() && GetEnabled() && manager != nullptr)
    {
        const float strength = GetRenderSettings() != nullptr ? GetRenderSettings()->GetHaloStrength() : 0.0f;
        // The handle is kept between calls, so repeated updates move the one halo instead of
        // adding more.
        if (m_HaloHandle == 0)
            m_HaloHandle = manager->AddHalo();
        // A refused allocation leaves the light without a halo.
        if (m_HaloHandle == 0)
            return;
        // The colour is weighted by its own alpha as well: red 1 with alpha 0.5, intensity 1 and
        // strength 0.5 gives 0.25. Strength also scales the size below, so range 10 gives 5.
        const ColorRGBAf color = m_Color * (strength * m_Intensity * m_Color.a);
        const ColorRGBA32 bytes(NormalizedFloatToByte(color.r), NormalizedFloatToByte(color.g),
                                NormalizedFloatToByte(color.b), NormalizedFloatToByte(color.a));
        manager->UpdateHalo(m_HaloHandle, GetWorldPosition(), bytes, m_Range * strength,
                            static_cast<int32_t>(GetGameObjectPtr()->GetLayerMask()));
        return;
    }
    // Reached when the halo is off, the light inactive or disabled, or the manager missing. The
    // handle is forgotten in each case.
    if (m_HaloHandle != 0)
    {
        if (manager != nullptr)
            manager->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

void Light::UpdateFlare()
{
    // Layers 1 and 2 never hide a light's flare.
    const int32_t kIgnoredLayers = 6;
    // The reference is typed as a plain Object, so the kind is checked here. An object that is not
    // a Flare counts as none, and an existing entry is then given back.
    Flare* flare = dynamic_cast<Flare*>(static_cast<Object*>(m_Flare));
    if (flare != nullptr && IsActiveOnGameObject() && GetEnabled())
    {
        if (m_FlareHandle == -1)
            m_FlareHandle = GetFlareManager().AddFlare();
        const bool directional = m_Type == kLightTypeDirectional;
        // The manager's position field carries a direction for directional flares, so this choice
        // and the directional flag have to agree.
        const Vector3f position = directional ? GetForwardDirection() : GetWorldPosition();
        // Brightness comes from the level's settings, and without them it is 0. The light's own
        // intensity goes in through the colour instead.
        const float brightness = GetRenderSettings() != nullptr ? GetRenderSettings()->GetFlareStrength() : 0.0f;
        GetFlareManager().UpdateFlare(m_FlareHandle, flare, position, directional, brightness, m_Color * m_Intensity,
                                      static_cast<int32_t>(GetGameObjectPtr()->GetLayerMask()), kIgnoredLayers);
        return;
    }
    if (m_FlareHandle != -1)
    {
        GetFlareManager().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void Light::RefreshListEntry()
{
    // The box a point or spot light reaches is its range around it, and a directional light's is
    // the world: a changed type or range must reshape it now, or culling keeps missing objects
    // outside the old box until the light happens to move.
    if (m_LightListIndex == -1)
        return;
    if (LightManager* manager = GetLevelLightManager())
    {
        manager->UpdateLight(*this, m_LightListIndex);
        manager->ConsiderMainLight(*this);
    }
}

void Light::ConsiderMainLight()
{
    // An unlisted light must not become the main light, so it is not offered to the manager.
    if (m_LightListIndex == -1)
        return;
    if (LightManager* manager = GetLevelLightManager())
        manager->ConsiderMainLight(*this);
}

void Light::OnTransformChangedFromMessage()
{
    if (m_LightListIndex != -1)
    {
        RefreshWorldToLight();
        if (LightManager* manager = GetLevelLightManager())
            manager->UpdateLight(*this, m_LightListIndex);
        // The keyword does not depend on the transform; this call is needed because it moves the
        // halo and flare along.
        UpdateCookieAndKeyword();
    }
    // Outside the block on purpose: an unlisted light can still be asked for its device record,
    // which holds position and direction.
    m_DeviceLightDataValid = false;
}

void SetupVertexLights(Light* const* lights, int count)
{
    GfxDevice& device = GetGfxDevice();
    // Without RenderSettings the device keeps its current ambient. Alpha is passed on unhalved, so
    // (0.4, 0.4, 0.4, 1) becomes (0.2, 0.2, 0.2, 1).
    if (RenderSettings* settings = GetRenderSettings())
    {
        const ColorRGBAf& ambient = settings->GetAmbientLight();
        const float value[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a};
        device.SetAmbient(value);
    }
    int index = 0;
    for (int i = 0; i < count; ++i)
    {
        if (lights[i] == nullptr)
            continue;
        lights[i]->SetLightOnDevice(index);
        // Advances only for lights actually set, so device slots stay contiguous: a list of light,
        // null, light fills slots 0 and 1.
        ++index;
    }
    // The count doubles as the first unused slot, so lights left on by an earlier call with more
    // entries do not leak into this one. With no lights at all it is 0.
    device.DisableLights(index);
}

bool ProvideLightClasses()
{
    // Passing InitializeClass here lets the registry run it, and that is what binds the transform
    // message.
    return ProvideEngineClassImplementation(ClassID::Light, &Light::RegisterClass, &Light::InitializeClass, nullptr);
}
