#pragma once

// RenderTexture (class 84): a texture the device renders into. Its colour and depth surfaces exist
// only on the device, made the first time the texture is used (SetActive, GrabPixels or an
// explicit Create) and dropped by Release, ReleaseAll or destruction; a released texture is made
// again with the same parameters on its next use, which is how render textures survive a device
// reset. One render texture at a time is the active one (null: the screen).
//
// Stored form after the named-object part: m_Width, m_Height, m_DepthFormat, m_ColorFormat,
// m_IsPowerOfTwo, m_IsCubemap, m_MipMap, padding to 4 bytes, m_TextureSettings.
//
// Main thread only.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"

enum RenderTextureDepthFormat
{
    kRenderTextureDepthNone = 0,
    kRenderTextureDepth16 = 1,
    kRenderTextureDepth24 = 2,
};

// Depth and Shadowmap are sampled as depth, not colour.
bool IsDepthRenderTextureFormat(int format);

class RenderTexture : public Texture
{
    QUARN_DECLARE_OBJECT_CLASS(RenderTexture, Texture)
    QUARN_DECLARE_TRANSFER()
public:
    RenderTexture(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the surfaces (handing the screen back first when active) and leaves the global list.
    ~RenderTexture() override;

    // Normalises the sizes, joins the global list and publishes the texel size.
    void AwakeAfterLoad(int mode) override;

    int GetDimension() const override { return m_IsCubemap ? kTexDimCube : kTexDim2D; }
    // A render texture has no CPU pixels.
    bool ExtractImage(ImageReference& destination, int imageIndex) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    // The surfaces are made again on the next use instead.
    void ReuploadToDevice() override {}

    // False, with a reason in the log, when the device cannot make the surfaces. Silently false
    // while render textures are off.
    bool Create();
    // Frees the surfaces. Releasing the active texture first hands the device back to the screen,
    // so nothing renders into freed surfaces.
    void Release();
    bool IsCreated() const { return m_ColorHandle.IsValid() || m_DepthHandle.IsValid(); }

    // Makes the texture (null: the screen) the render target. flags bit 0 leaves the viewport
    // alone. False when the target did not change.
    static bool SetActive(RenderTexture* texture, int face = 0, int flags = 0);
    static RenderTexture* GetActive();
    // The screen becomes the target, then every render texture lets go of its surfaces.
    static void ReleaseAll();
    // The device supports render textures and the script switch is on.
    static bool IsEnabled();
    // Turning render textures off hands the device back to the screen and releases them all.
    static void SetEnabled(bool enabled);

    // Copies a rectangle of the current target into the colour surface; parts left of or below
    // the target's origin are cut off.
    void GrabPixels(int x, int y, int width, int height);
    // On devices that store render textures top-down, a texture drawn into by a camera is read
    // upside down; a negative texel height tells samplers so. The size stays as it is.
    void SetTexelHeightNegative(bool negative)
    {
        const float height = GetTexelSizeY() < 0 ? -GetTexelSizeY() : GetTexelSizeY();
        SetTexelSize(GetTexelSizeX(), negative ? -height : height);
    }

    // Every setter but SetIsPowerOfTwo is refused, with an error, while the texture is created.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(int depthFormat);
    // kRTFormatDefault becomes the device's default format.
    void SetColorFormat(int format);
    void SetCubemap(bool cubemap);
    void SetMipMap(bool mipMap);
    // While created, the surfaces are made again at the new rounding.
    void SetIsPowerOfTwo(bool powerOfTwo);

    // The side a power-of-two texture is made at: the nearer power of two, a tie going up
    // (3 -> 4, 5 -> 4, 6 -> 8).
    static int RoundToNearestPowerOfTwo(int side);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetDepthFormat() const { return m_DepthFormat; }
    int GetColorFormat() const { return m_ColorFormat; }
    bool GetIsPowerOfTwo() const { return m_IsPowerOfTwo; }
    bool IsCubemap() const { return m_IsCubemap; }
    TextureID GetDepthTextureID() const { return m_DepthTextureID; }
    RenderSurfaceHandle GetColorSurface() const { return m_ColorHandle; }
    RenderSurfaceHandle GetDepthSurface() const { return m_DepthHandle; }

private:
    void UpdateTexelSize();
    void DestroySurfaces();
    void JoinGlobalList();
    void LeaveGlobalList();

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_ColorFormat = kRTFormatARGB32;
    int32_t m_DepthFormat = kRenderTextureDepth24;
    bool m_IsPowerOfTwo = false;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    bool m_DepthSampled = false;
    bool m_InGlobalList = false;
    TextureID m_DepthTextureID = 0;
    RenderSurfaceHandle m_ColorHandle;
    RenderSurfaceHandle m_DepthHandle;
    int m_ColorBytes = 0;
    int m_DepthBytes = 0;
};

// Hands RenderTexture to the engine class list. False with an error when the list refuses it.
bool ProvideRenderTextureClasses();
