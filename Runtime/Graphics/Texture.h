#pragma once

// Texture (class 27, abstract): the base of every texture asset. It owns the device texture name
// (made in the constructor, never changed), the sampling settings and how they reach the device,
// the texel size and UV scale shaders see, and the list of texture environments that currently
// show it. Deleting the device storage is each subclass's work.
//
// Two process-wide quality values live here too: the master texture limit (how many of the
// largest mip levels every upload skips) and the anisotropic filtering mode.
//
// Registered into the engine's class list from this library: whoever starts the engine calls
// ProvideGraphicsClasses() before RegisterEngineClasses.
//
// Main thread only.

#include "External/korvex/Library/ShaderTexture.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/GLTextureSettings.h"

class ImageReference;

class Texture : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(Texture, NamedObject)
public:
    Texture(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Every texture environment still showing the texture lets go of it.
    ~Texture() override;

    // TextureDimension: 2 2D, 3 volume, 4 cube map.
    virtual int GetDimension() const = 0;
    // Copies the pixels, scaled to the destination's size, into a CPU image.
    virtual bool ExtractImage(ImageReference& destination, int imageIndex) const = 0;
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual TextureID GetTextureID() const { return m_TextureID; }
    // The size of the device texture.
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    // Sends the settings to the device texture and the mip bias to the environments showing it.
    virtual void ApplySettings();
    virtual bool HasMipMap() const { return false; }
    // Deletes the device storage and uploads again.
    virtual void ReuploadToDevice() = 0;

    void CheckConsistency() override;

    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    // Each applies the settings, but only when the value changes.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);
    void SetAnisoLevel(int level);
    // Applies the settings every time.
    void SetMipMapBias(float bias);

    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }

    // What property sheets and texture environments take of this texture.
    ShaderTexture GetShaderTexture();
    // Binds the texture to the named property of the global sheet, with an identity transform.
    void SetGlobalShaderProperty(const char* propertyName);
    size_t GetTexEnvUserCount() const { return m_TexEnvUsers.Count(); }

    void NotifyUVScaleChanged();
    void NotifyMipBiasChanged();

    // Re-uploads every live texture in ascending instance-ID order (after a device reset or a
    // resolution change).
    static void ReloadAllTextures();

protected:
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }
    // Stores the UV scale and pushes it into the environments showing the texture.
    void SetUVScale(float x, float y);

    GLTextureSettings m_TextureSettings;

private:
    TextureID m_TextureID = 0;
    float m_UVScaleX = 1.0f;
    float m_UVScaleY = 1.0f;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    TexEnvUserList m_TexEnvUsers;
};

// The number of largest mip levels every texture upload skips. A new value re-uploads every live
// texture once; the same value does nothing.
void SetMasterTextureLimit(int limit);
int GetMasterTextureLimit();

// 0 off (limits 1..1), 2 forced (9..16: every texture asking for anisotropy gets at least 9), any
// other value per texture (1..16). A new mode applies every live texture's settings again.
void SetAnisotropicFilteringMode(int mode);
int GetAnisotropicFilteringMode();

// Hands Texture and Texture2D to the engine class list. False with an error when the list refuses it.
bool ProvideGraphicsClasses();
