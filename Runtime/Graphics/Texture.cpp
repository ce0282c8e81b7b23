/*
 * Holds what textures share on the CPU side: sampling settings, texel size, UV scale and the list
 * of texture environments showing them. Setters store a value, then push it to the device texture
 * through ApplySettings and to the environments through the notify methods, so both follow the
 * fields. The master texture limit and anisotropic mode are process-wide; changing either walks
 * the live textures, re-uploading them or applying their settings again.
 */
#include "Runtime/Graphics/Texture.h"

#include <algorithm>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
int s_MasterTextureLimit = 0;
int s_AnisotropicFilteringMode = 1;

// Instance IDs first, objects found again one by one: a re-upload may destroy other objects.
template<class Action>
void ForEachLiveTexture(bool ascending, Action action)
{
    std::vector<int32_t> instanceIDs;
    Object::CollectInstanceIDsOfClass(ClassID::Texture, &instanceIDs);
    // Sorting gives a reload the same order whatever order the collection returned; callers that
    // pass false take the IDs as collected.
    if (ascending)
        std::sort(instanceIDs.begin(), instanceIDs.end());
    for (int32_t instanceID : instanceIDs)
    {
        // The lookup comes just before the call, so an object destroyed by an earlier action comes
        // back null and is skipped.
        Object* object = FindObjectByInstanceID(instanceID);
        if (object != nullptr && object->InheritsFrom(ClassID::Texture))
            action(*static_cast<Texture*>(object));
    }
}
} // namespace

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Texture)

Texture::Texture(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode)
{
    // Without a device the ID is 0.
    GfxDevice* device = GetGfxDevicePointer();
    m_TextureID = device != nullptr ? device->CreateTextureID() : 0;
}

Texture::~Texture() = default;

void Texture::ApplySettings()
{
    // GetTextureID, GetDimension and HasMipMap are virtual, so a subclass decides which device
    // texture the settings reach.
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap());
    NotifyMipBiasChanged();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::SetFilterMode(int mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    // The check runs between storing and sending, so the device gets the settings as the check
    // leaves them.
    m_TextureSettings.CheckConsistency();
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    m_TextureSettings.CheckConsistency();
    ApplySettings();
}

void Texture::SetAnisoLevel(int level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

ShaderTexture Texture::GetShaderTexture()
{
    ShaderTexture record;
    record.textureID = GetTextureID();
    record.dimension = GetDimension();
    record.texelSizeX = m_TexelSizeX;
    record.texelSizeY = m_TexelSizeY;
    record.deviceWidth = GetGLWidth();
    record.deviceHeight = GetGLHeight();
    record.uvScaleX = m_UVScaleX;
    record.uvScaleY = m_UVScaleY;
    record.mipBias = m_TextureSettings.m_MipBias;
    // The record points at this texture's own user list, so the pointer must not be used after the
    // texture is gone.
    record.users = &m_TexEnvUsers;
    return record;
}

void Texture::SetGlobalShaderProperty(const char* propertyName)
{
    PropertySheet* global = GetGlobalProperties();
    if (global == nullptr)
    {
        ErrorString("SetGlobalShaderProperty: the global shader properties do not exist yet");
        return;
    }
    const ShaderTexture record = GetShaderTexture();
    global->SetTexture(FastPropertyName(propertyName), &record)->ResetTextureTransform();
}

void Texture::SetUVScale(float x, float y)
{
    // Both fields are stored first, because the notification reads them back.
    m_UVScaleX = x;
    m_UVScaleY = y;
    NotifyUVScaleChanged();
}

void Texture::NotifyUVScaleChanged()
{
    m_TexEnvUsers.NotifyUVScaleChanged(m_UVScaleX, m_UVScaleY);
}

void Texture::NotifyMipBiasChanged()
{
    m_TexEnvUsers.NotifyMipBiasChanged(m_TextureSettings.m_MipBias);
}

void Texture::ReloadAllTextures()
{
    ForEachLiveTexture(true, [](Texture& texture) { texture.ReuploadToDevice(); });
}

void SetMasterTextureLimit(int limit)
{
    if (limit == s_MasterTextureLimit)
        return;
    // Stored before the walk, because uploads read the limit through GetMasterTextureLimit; the
    // other way round they would use the old one.
    s_MasterTextureLimit = limit;
    ForEachLiveTexture(false, [](Texture& texture) { texture.ReuploadToDevice(); });
}

int GetMasterTextureLimit()
{
    return s_MasterTextureLimit;
}

void SetAnisotropicFilteringMode(int mode)
{
    if (mode == s_AnisotropicFilteringMode)
        return;
    s_AnisotropicFilteringMode = mode;
    // The limits change before the settings are applied again, so the walk below already works
    // under the new range.
    if (mode == 0)
        SetAnisoLimits(1, 1);
    else if (mode == 2)
        SetAnisoLimits(9, 16);
    else
        SetAnisoLimits(1, 16);
    ForEachLiveTexture(false, [](Texture& texture) { texture.ApplySettings(); });
}

int GetAnisotropicFilteringMode()
{
    return s_AnisotropicFilteringMode;
}

bool ProvideGraphicsClasses()
{
    // The chain stops at the first refusal, leaving the classes after it unregistered.
    return ProvideEngineClassImplementation(ClassID::Texture, &Texture::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(ClassID::Cubemap, &Cubemap::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(ClassID::Texture3D, &Texture3D::RegisterClass, nullptr, nullptr);
}
