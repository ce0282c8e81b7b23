/*
 * Manages textures the device can draw into: their stored settings, their colour and depth
 * surfaces, and which one is the current target. Loading only corrects the settings and lists the
 * texture; the surfaces are made by Create, usually from the first SetActive. SetActive hands them
 * to ActivateRenderSurfaces, which switches the device and records the active texture. Release
 * undoes Create and first returns the device to the screen if needed, so the texture can be
 * created again later. Size, format and depth must be set while no surfaces exist.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Null stands for the screen. The pointer owns nothing, so Release clears it before the texture it
// names can go away.
RenderTexture* s_ActiveRenderTexture = nullptr;
bool s_RenderTexturesSwitchedOn = true;
// Every awakened render texture, so a device reset can release them all.
std::vector<RenderTexture*> s_AllRenderTextures;

// The stored power-of-two flag carries this type-tree meta flag.
const uint32_t kPowerOfTwoMetaFlags = 0x10;


// Returns whether the device's target changed. When both surfaces equal the previous ones, the
// viewport, the projection flag and the active texture are left as they are.
bool ActivateRenderSurfaces(RenderSurfaceHandle color, RenderSurfaceHandle depth, RenderTexture* texture, int width,
                            int height, int face, int flags)
{
    if (!RenderTexture::IsEnabled())
    {
        // The handles are copies, so resetting them sends drawing to the screen without touching
        // the texture's own.
        color.Reset();
        depth.Reset();
    }
    GfxDevice& device = GetGfxDevice();
    const RenderSurfaceHandle previousColor = device.GetActiveRenderColorSurface();
    const RenderSurfaceHandle previousDepth = device.GetActiveRenderDepthSurface();
    device.SetRenderTargets(color, depth, face);
    if (color == previousColor && depth == previousDepth)
        return false;

    s_ActiveRenderTexture = texture;
    // Bit 0 of flags keeps the current viewport; otherwise it is set to cover the new target.
    if ((flags & 1) == 0)
    {
        if (texture != nullptr)
        {
            device.SetViewport(0, 0, width, height);
        }
        else
        {
            // The window rectangle is measured from the bottom-left, as the device's viewport is.
            const Rectf& window = GetCurrentWindowRect();
            device.SetViewport(static_cast<int>(window.x), static_cast<int>(window.y),
                               static_cast<int>(window.width), static_cast<int>(window.height));
        }
    }
    // OpenGL keeps render textures bottom-up like the screen; the Direct3D devices store them
    // top-down and flip the projection instead.
    device.SetInvertProjectionMatrix(texture != nullptr && device.GetRenderer() != kGfxRendererOpenGL);
    return true;
}
} // namespace

bool IsDepthRenderTextureFormat(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

QUARN_IMPLEMENT_OBJECT_CLASS(RenderTexture)

RenderTexture::RenderTexture(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture(allocator, mode)
{
    // A second texture ID, beside the one of the base class, lets the depth be sampled separately
    // from the colour. Without a device it stays 0.
    GfxDevice* device = GetGfxDevicePointer();
    m_DepthTextureID = device != nullptr ? device->CreateTextureID() : 0;
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
}

RenderTexture::~RenderTexture()
{
    // Release goes first so the device stops using the surfaces; leaving the list then keeps
    // ReleaseAll from walking over a dead pointer.
    Release();
    LeaveGlobalList();
}

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    // The depth format is stored before the colour format.
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_IsPowerOfTwo, "m_IsPowerOfTwo", kPowerOfTwoMetaFlags);
    transfer.Transfer(m_IsCubemap, "m_IsCubemap");
    transfer.Transfer(m_MipMap, "m_MipMap");
    // The flags above take single bytes, so the stream is padded before the settings.
    transfer.AlignStream();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

QUARN_IMPLEMENT_TRANSFER(RenderTexture)

int RenderTexture::RoundToNearestPowerOfTwo(int side)
{
    // For 300 the neighbours are 512 and 256; 44 is less than 212, so the result is 256. For 384
    // both distances are 128 and the tie goes up to 512.
    const int upper = NextPowerOfTwo(side);
    const int lower = upper / 2;
    return side - lower < upper - side ? lower : upper;
}

void RenderTexture::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Sides are raised to at least 1 before rounding, so a stored 0 or negative size never reaches
    // the power-of-two step.
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    if (m_IsPowerOfTwo)
    {
        m_Width = RoundToNearestPowerOfTwo(m_Width);
        m_Height = RoundToNearestPowerOfTwo(m_Height);
    }
    // Stored values are not trusted: an unknown format would index the device's tables.
    if (m_ColorFormat < 0 || m_ColorFormat >= kRTFormatCount)
        m_ColorFormat = kRTFormatARGB32;
    if (m_DepthFormat < kRenderTextureDepthNone || m_DepthFormat > kRenderTextureDepth24)
        m_DepthFormat = kRenderTextureDepth24;
    if (IsDepthRenderTextureFormat(m_ColorFormat))
        m_MipMap = false;
    // This follows the rounding, so the height takes the final width and the faces are square.
    if (m_IsCubemap)
        m_Height = m_Width;
    const bool powerOfTwo = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
    // Repeat is kept only when both sides are powers of two, and depth formats are clamped
    // whatever their size.
    if ((!powerOfTwo && m_TextureSettings.m_WrapMode == kTexWrapRepeat) || IsDepthRenderTextureFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    JoinGlobalList();
    UpdateTexelSize();
}

void RenderTexture::UpdateTexelSize()
{
    SetUVScale(1.0f, 1.0f);
    // The setters accept 0, so the division is guarded; the texel size then keeps its previous
    // value.
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / m_Width, 1.0f / m_Height);
}

void RenderTexture::JoinGlobalList()
{
    if (!m_InGlobalList)
        s_AllRenderTextures.push_back(this);
    m_InGlobalList = true;
}

void RenderTexture::LeaveGlobalList()
{
    if (!m_InGlobalList)
        return;
    s_AllRenderTextures.erase(std::remove(s_AllRenderTextures.begin(), s_AllRenderTextures.end(), this),
                              s_AllRenderTextures.end());
    m_InGlobalList = false;
}

void RenderTexture::DestroySurfaces()
{
    // Without a device there is nothing to call, and the handles are left untouched.
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return;
    if (m_ColorHandle.IsValid())
        device->DestroyRenderSurface(m_ColorHandle, m_ColorBytes);
    if (m_DepthHandle.IsValid())
        device->DestroyRenderSurface(m_DepthHandle, m_DepthBytes);
    m_ColorHandle.Reset();
    m_DepthHandle.Reset();
    m_ColorBytes = 0;
    m_DepthBytes = 0;
}

bool RenderTexture::IsEnabled()
{
    return GetGfxDevicePointer() != nullptr && gGraphicsCaps.SupportsRenderTextures(s_RenderTexturesSwitchedOn);
}

void RenderTexture::SetEnabled(bool enabled)
{
    // Switching off frees the surfaces of the listed textures. Switching on creates nothing: each
    // texture gets its surfaces back at its next SetActive.
    if (!enabled)
        ReleaseAll();
    s_RenderTexturesSwitchedOn = enabled;
}

bool RenderTexture::Create()
{
    if (!IsEnabled())
        return false;
    // Old surfaces go first, so calling Create again does not leak them; it also means a failure
    // below leaves the texture with none.
    DestroySurfaces();

    // AwakeAfterLoad rounds the sides, but the setters do not: a SetWidth(300) made after it is
    // caught here.
    if (m_IsPowerOfTwo && (!IsPowerOfTwoSide(m_Width) || !IsPowerOfTwoSide(m_Height)))
    {
        ErrorStringObject("RenderTexture.Create failed: width or height is not a power of two", GetInstanceID());
        return false;
    }
    if (m_Width < 1 || m_Height < 1)
    {
        ErrorStringObject("RenderTexture.Create failed: width & height must be larger than 0", GetInstanceID());
        return false;
    }
    if (m_IsCubemap && (!IsPowerOfTwoSide(m_Width) || m_Width != m_Height))
    {
        ErrorStringObject("RenderTexture.Create failed: cube maps must be power of two and width must match height",
                          GetInstanceID());
        return false;
    }

    GfxDevice& device = GetGfxDevice();
    const RenderTextureFormat colorFormat = static_cast<RenderTextureFormat>(m_ColorFormat);
    const DepthBufferFormat depthFormat = static_cast<DepthBufferFormat>(m_DepthFormat);
    if (!device.IsRenderTextureSizeSupported(m_Width, m_Height, colorFormat, depthFormat))
    {
        // Only a power-of-two texture may shrink to fit; another one keeps its exact size or
        // fails.
        if (!m_IsPowerOfTwo)
        {
            ErrorStringObject("RenderTexture.Create failed: requested size is too large.", GetInstanceID());
            return false;
        }
        if (gGraphicsCaps.maxRenderTextureSize < 4)
        {
            ErrorStringObject("RenderTexture.Create failed: maxRenderTextureSize is too small", GetInstanceID());
            return false;
        }
        // Halving stops at 4, which any device that passed the check above accepts.
        while (!device.IsRenderTextureSizeSupported(m_Width, m_Height, colorFormat, depthFormat))
        {
            // If the device takes at most 2048 a side, 4096 x 1024 becomes 2048 x 512. Both sides
            // go through the same step, so a cube map stays square. The smaller size replaces the
            // requested one in the members.
            const int width = std::max(m_Width / 2, 4);
            const int height = std::max(m_Height / 2, 4);
            // Both sides have reached 4 and cannot shrink further, so the loop must end here.
            if (width == m_Width && height == m_Height)
                break;
            m_Width = width;
            m_Height = height;
        }
    }

    if (!gGraphicsCaps.SupportsRenderTextureFormat(m_ColorFormat, s_RenderTexturesSwitchedOn))
    {
        ErrorStringObject("RenderTexture.Create failed: format unsupported.", GetInstanceID());
        return false;
    }

    TextureID colorTexture = 0;
    TextureID depthTexture = 0;
    // Cleared on each creation, since ApplySettings would otherwise act on what an earlier one
    // decided.
    m_DepthSampled = false;
    const bool depthOnly = (m_ColorFormat == kRTFormatDepth && gGraphicsCaps.hasNativeDepthTexture) ||
                           (m_ColorFormat == kRTFormatShadowMap && gGraphicsCaps.hasNativeShadowMap);
    if (depthOnly)
    {
        // The texture's main ID goes to the depth surface, so sampling the render texture reads
        // its depth directly.
        depthTexture = GetTextureID();
    }
    else
    {
        colorTexture = GetTextureID();
        if (!m_IsCubemap && m_DepthFormat != kRenderTextureDepthNone && gGraphicsCaps.hasNativeDepthTexture)
        {
            // The colour takes the main ID here, and the depth becomes readable through the second
            // one. Cube maps and textures without a depth buffer do not get this.
            depthTexture = m_DepthTextureID;
            m_DepthSampled = true;
        }
    }

    // A depth-only texture still gets a colour surface, without a texture: a device may need one
    // to complete its frame buffer, and without it the depth would be drawn into the window.
    m_ColorHandle = device.CreateRenderColorSurface(colorTexture, m_Width, m_Height, colorFormat, m_IsPowerOfTwo,
                                                    m_IsCubemap, m_MipMap, m_ColorBytes);
    m_DepthHandle = device.CreateRenderDepthSurface(depthTexture, m_Width, m_Height, depthFormat, m_IsPowerOfTwo,
                                                    m_ColorFormat == kRTFormatShadowMap, m_DepthBytes);
    // One valid surface is enough; creation fails only when neither could be made.
    if (!m_ColorHandle.IsValid() && !m_DepthHandle.IsValid())
    {
        ErrorStringObject("RenderTexture.Create failed", GetInstanceID());
        return false;
    }
    // These come last because the sides may have been halved and the sampled depth is decided only
    // above.
    ApplySettings();
    UpdateTexelSize();
    return true;
}

void RenderTexture::ApplySettings()
{
    // Anisotropy is turned off in the stored settings themselves, so it stays 0 afterwards.
    if (IsDepthRenderTextureFormat(m_ColorFormat) || m_DepthSampled)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_MipMap);
    if (m_DepthSampled)
        m_TextureSettings.Apply(m_DepthTextureID, GetDimension(), m_MipMap);
    NotifyMipBiasChanged();
}

void RenderTexture::Release()
{
    if (s_ActiveRenderTexture == this)
    {
        ErrorStringObject("Releasing render texture that is set to be RenderTexture.active!", GetInstanceID());
        // Hand the device back to the screen before the surfaces go, or the next draw would
        // render into freed framebuffers.
        if (GetGfxDevicePointer() != nullptr)
            ActivateRenderSurfaces(RenderSurfaceHandle(), RenderSurfaceHandle(), nullptr, 0, 0, 0, 0);
        // Needed even after the call above, which leaves the pointer alone when the device already
        // had no surfaces set, and which is skipped without a device.
        s_ActiveRenderTexture = nullptr;
    }
    if (IsCreated())
        DestroySurfaces();
}

bool RenderTexture::SetActive(RenderTexture* texture, int face, int flags)
{
    // Surfaces are made on first use. If that fails, the screen becomes the target instead, so the
    // result tells whether the target changed and not whether this texture is active; GetActive
    // answers that.
    if (texture != nullptr && !texture->IsCreated())
    {
        if (!IsEnabled() || !texture->Create())
            texture = nullptr;
    }
    if (texture == nullptr)
        return ActivateRenderSurfaces(RenderSurfaceHandle(), RenderSurfaceHandle(), nullptr, 0, 0, face, flags);
    return ActivateRenderSurfaces(texture->m_ColorHandle, texture->m_DepthHandle, texture, texture->m_Width,
                                  texture->m_Height, face, flags);
}

RenderTexture* RenderTexture::GetActive()
{
    return s_ActiveRenderTexture;
}

void RenderTexture::ReleaseAll()
{
    // Going back to the screen first keeps Release from reporting the active texture as an error.
    if (GetGfxDevicePointer() != nullptr)
        SetActive(nullptr);
    s_ActiveRenderTexture = nullptr;
    // Releasing does not change the list, but a copy keeps the walk safe whatever it calls.
    const std::vector<RenderTexture*> textures = s_AllRenderTextures;
    // The textures stay in the list, as they still exist and may be created again.
    for (RenderTexture* texture : textures)
        texture->Release();
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!IsCreated())
        Create();
    if (!m_ColorHandle.IsValid())
        return;
    // A negative origin trims the area instead of shifting it: x = -10 with width 100 becomes x =
    // 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    // Trimming may leave nothing, as with x = -100 and width 50, which gives -50.
    if (width <= 0 || height <= 0)
        return;
    GetGfxDevice().GrabIntoRenderTexture(m_ColorHandle, m_DepthHandle, x, y, width, height);
}

void RenderTexture::SetWidth(int width)
{
    // The surfaces were made at the old size, so a new one is refused until Release; the other
    // setters that refuse a created texture follow the same rule.
    if (IsCreated())
    {
        ErrorStringObject("Resizing of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    m_Width = width;
    UpdateTexelSize();
}

void RenderTexture::SetHeight(int height)
{
    if (IsCreated())
    {
        ErrorStringObject("Resizing of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    m_Height = height;
    UpdateTexelSize();
}

void RenderTexture::SetDepthFormat(int depthFormat)
{
    if (IsCreated())
    {
        ErrorStringObject("Setting depth of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    m_DepthFormat = depthFormat;
}

void RenderTexture::SetColorFormat(int format)
{
    if (IsCreated())
    {
        ErrorStringObject("Changing format of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    // Resolved at once, so the member holds a concrete format that can be compared and passed to
    // the device.
    if (format == kRTFormatDefault)
    {
        GfxDevice* device = GetGfxDevicePointer();
        format = device != nullptr ? device->GetDefaultRenderTextureFormat() : kRTFormatARGB32;
    }
    m_ColorFormat = format;
    if (IsDepthRenderTextureFormat(format))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetCubemap(bool cubemap)
{
    if (IsCreated())
    {
        ErrorStringObject("Setting cubemap mode of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    m_IsCubemap = cubemap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (IsCreated())
    {
        // Setting the value it already has is accepted silently; only a real change is reported.
        if (mipMap != m_MipMap)
            ErrorStringObject("Setting mipmap mode of render texture that is loaded not supported!", GetInstanceID());
        return;
    }
    // The request is dropped when the device cannot generate mip maps by itself, so reading the
    // flag back may give false.
    m_MipMap = mipMap && gGraphicsCaps.hasAutoMipMapGeneration;
}

void RenderTexture::SetIsPowerOfTwo(bool powerOfTwo)
{
    if (powerOfTwo == m_IsPowerOfTwo)
        return;
    m_IsPowerOfTwo = powerOfTwo;
    if (IsCreated())
    {
        // This setting may change on a created texture, which is rebuilt with new surfaces. Create
        // rejects sides that are not powers of two once the flag is on, and the texture is then
        // left without surfaces.
        Release();
        Create();
    }
}

bool ProvideRenderTextureClasses()
{
    return ProvideEngineClassImplementation(ClassID::RenderTexture, &RenderTexture::RegisterClass, nullptr, nullptr);
}
