/*
 * Creates, binds and destroys render textures, each described by a heap-allocated record that
 * travels inside an opaque handle. A record with a texture ID owns a texture that is also
 * registered in the device's texture table; one without an ID owns at most a bare surface.
 * SetRenderTargets binds a color and depth pair, or the back buffer, and remembers the active
 * handles. DestroySurface consults them, so that a bound record is switched away from before it is
 * freed.
 */
#include "Runtime/GfxDevice/d3d/RenderTextureD3D.h"

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
RenderSurfaceD3D9* AsSurface(RenderSurfaceHandle handle)
{
    return static_cast<RenderSurfaceD3D9*>(handle.object);
}

void ReportCreationError(const char* what, Result result)
{
    ErrorString(std::string("RenderTexture creation error: ") + what + " failed [" + GetD3D9ErrorString(result) + "]");
}

// Bytes of a single level: 256 x 256 at 32 bits is 4 * 256 * 256 = 262144.
int SizeBytes(uint32_t format, int width, int height)
{
    return GetD3D9FormatBits(format) / 8 * width * height;
}
} // namespace

// The default case makes this total: a format without its own entry gets 8 bits per channel.
uint32_t GetD3D9RenderTextureFormat(int format)
{
    switch (format)
    {
    case kRTFormatDepth:
        return kFmtR32F;
    case kRTFormatARGBHalf:
        return kFmtA16B16G16R16F;
    case kRTFormatShadowMap:
        return kFmtD16;
    case kRTFormatRGB565:
        return kFmtR5G6B5;
    case kRTFormatARGB1555:
        return kFmtA1R5G5B5;
    default:
        return kFmtA8R8G8B8; // ARGB32, ARGB4444 and the default
    }
}

// Returns an empty handle and a size of 0 when the caps or the arguments rule the surface out,
// without an error message; a failed Direct3D call is reported. A nonzero textureID yields a
// texture that can be sampled, zero a bare render target.
RenderSurfaceHandle RenderTexturesD3D9::CreateColorSurface(TextureID textureID, int width, int height,
                                                           RenderTextureFormat format, bool isPowerOfTwo,
                                                           bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    outSizeBytes = 0;
    const GraphicsCaps& caps = gGraphicsCaps;
    Device* device = GetD3D9Device();
    if (device == nullptr || !caps.hasRenderToTexture || width <= 0 || height <= 0)
        return RenderSurfaceHandle();
    if (!isPowerOfTwo && caps.npotSupport == 0)
        return RenderSurfaceHandle();
    if (isCubemap &&
        (!caps.hasRenderToCubemap || !caps.hasCubeMaps || format == kRTFormatDepth || format == kRTFormatShadowMap))
        return RenderSurfaceHandle();
    // The range test has to come first, since format indexes the support table.
    if (format < 0 || format >= kRTFormatCount || !caps.supportsRenderTextureFormat[format])
        return RenderSurfaceHandle();
    // Missing mipmap generation does not fail the request; the surface is made without mipmaps,
    // and the record and size reflect that.
    if (!caps.hasAutoMipMapGeneration)
        hasMipMaps = false;

    RenderSurfaceD3D9* record = new RenderSurfaceD3D9();
    record->width = width;
    record->height = height;
    record->textureID = textureID;
    record->color = true;
    record->powerOfTwo = isPowerOfTwo;
    record->format = format;
    record->cubeOrShadowMap = isCubemap;
    record->mipmapped = hasMipMaps;
    const uint32_t usage = kUsageRenderTarget | (hasMipMaps ? static_cast<uint32_t>(kUsageAutoGenMipMap) : 0u);
    if (textureID != 0)
    {
        if (isCubemap)
        {
            CubeTexture* cube = nullptr;
            // Cube faces are square, so width alone is the edge length. The format is fixed here
            // and does not follow the requested one.
            const Result result = device->CreateCubeTexture(width, 1, usage, kFmtA8R8G8B8, kPoolDefault, &cube);
            if (!Succeeded(result) || cube == nullptr)
            {
                ReportCreationError("CreateCubeTexture", result);
                delete record;
                return RenderSurfaceHandle();
            }
            record->texture = cube;
            // Four bytes per pixel over six faces: an edge of 128 gives 4 * 128 * 128 * 6 =
            // 393216.
            outSizeBytes = 4 * width * height * 6;
        }
        else
        {
            const uint32_t d3dFormat = GetD3D9RenderTextureFormat(format);
            Texture* texture = nullptr;
            const Result result = device->CreateTexture(width, height, 1, usage, d3dFormat, kPoolDefault, &texture);
            if (!Succeeded(result) || texture == nullptr)
            {
                ReportCreationError("CreateTexture", result);
                delete record;
                return RenderSurfaceHandle();
            }
            record->texture = texture;
            outSizeBytes = SizeBytes(d3dFormat, width, height);
            // A full mip chain adds about a third: 262144 bytes grow by 87381 to 349525.
            if (hasMipMaps)
                outSizeBytes += outSizeBytes / 3;
        }
        // Creation gave one reference, which the record keeps; this second one is for the texture
        // table. DestroySurface deals with the two separately, through DeleteTexture and its own
        // release.
        record->texture->AddRef();
        m_Device.GetTextures().AddTexture(textureID, record->texture);
    }
    else
    {
        // Without an ID the color is never sampled, so the NULL format is preferred where
        // supported: it satisfies the need for a color target without real storage.
        const uint32_t d3dFormat = gGraphicsCaps.d3d.hasNULL ? kFmtNULL : kFmtA8R8G8B8;
        const Result result =
            device->CreateRenderTarget(width, height, d3dFormat, kMultiSampleNone, 0, false, &record->surface);
        if (!Succeeded(result) || record->surface == nullptr)
        {
            ReportCreationError("CreateRenderTarget", result);
            delete record;
            return RenderSurfaceHandle();
        }
        outSizeBytes = SizeBytes(d3dFormat, width, height);
    }
    return RenderSurfaceHandle(record);
}

// Follows the same pattern as CreateColorSurface. With textureID 0 and kDepthFormatNone the result
// is still a valid handle whose record has no surface; SetRenderTargets reads that as a target
// without depth.
RenderSurfaceHandle RenderTexturesD3D9::CreateDepthSurface(TextureID textureID, int width, int height,
                                                           DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                           bool isShadowMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    const GraphicsCaps& caps = gGraphicsCaps;
    Device* device = GetD3D9Device();
    if (device == nullptr || !caps.hasRenderToTexture || width <= 0 || height <= 0)
        return RenderSurfaceHandle();
    if (!isPowerOfTwo && caps.npotSupport == 0)
        return RenderSurfaceHandle();

    RenderSurfaceD3D9* record = new RenderSurfaceD3D9();
    record->width = width;
    record->height = height;
    record->textureID = textureID;
    record->powerOfTwo = isPowerOfTwo;
    record->format = depthFormat;
    record->cubeOrShadowMap = isShadowMap;
    if (textureID != 0)
    {
        uint32_t format = kFmtUnknown;
        // Shadow maps are fixed to D16. Other depth textures need a format that shaders can
        // sample, and INTZ is preferred over DF16.
        if (isShadowMap)
            format = kFmtD16;
        else if (caps.d3d.hasINTZ)
            format = kFmtINTZ;
        else if (caps.d3d.hasDF16)
            format = kFmtDF16;
        Texture* texture = nullptr;
        // Without a depth texture format the request goes out with format 0, which Direct3D refuses.
        const Result result =
            device->CreateTexture(width, height, 1, kUsageDepthStencil, format, kPoolDefault, &texture);
        if (!Succeeded(result) || texture == nullptr)
        {
            ReportCreationError("CreateTexture", result);
            delete record;
            return RenderSurfaceHandle();
        }
        record->texture = texture;
        // The level 0 surface is kept next to the texture because SetRenderTargets binds depth
        // from record->surface. It is a reference of its own, released separately in
        // DestroySurface.
        texture->GetSurfaceLevel(0, &record->surface);
        outSizeBytes = SizeBytes(format, width, height);
        texture->AddRef();
        m_Device.GetTextures().AddTexture(textureID, texture);
    }
    else if (depthFormat != kDepthFormatNone)
    {
        // Any depth format other than the 16-bit one gets 24 bits of depth with 8 of stencil.
        const uint32_t format = depthFormat == kDepthFormat16 ? kFmtD16 : kFmtD24S8;
        const Result result =
            device->CreateDepthStencilSurface(width, height, format, kMultiSampleNone, 0, true, &record->surface);
        if (!Succeeded(result) || record->surface == nullptr)
        {
            ReportCreationError("CreateDepthStencilSurface", result);
            delete record;
            return RenderSurfaceHandle();
        }
        outSizeBytes = SizeBytes(format, width, height);
    }
    return RenderSurfaceHandle(record);
}

// Does nothing for an empty handle. Only the handle passed in is emptied, so other copies of it
// point to a freed record and must not be used afterwards.
void RenderTexturesD3D9::DestroySurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceD3D9* record = AsSurface(handle);
    if (record == nullptr)
        return;
    if (handle == m_ActiveColor || handle == m_ActiveDepth)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // Empty handles select the back buffer. This has to happen before the releases below,
        // while the record is still valid.
        SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
        // A refused switch must not leave a record that is about to go.
        m_ActiveColor.Reset();
        m_ActiveDepth.Reset();
    }
    // The table entry goes before the record gives up its own reference, so the texture is still
    // held during the call.
    if (record->textureID != 0 && record->texture != nullptr)
        m_Device.GetTextures().DeleteTexture(record->textureID);
    SafeRelease(record->surface);
    SafeRelease(record->texture);
    delete record;
    handle.Reset();
}

// Returns true only when a switch was made: false means that nothing changed, that there is no
// device or that Direct3D refused. Both handles must hold a record to select a render texture;
// otherwise the back buffer is bound.
bool RenderTexturesD3D9::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face)
{
    if (color == m_ActiveColor && depth == m_ActiveDepth && face == m_ActiveFace)
        return false;
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return false;
    m_Device.GetFrameStats().AddRenderTargetChange();

    RenderSurfaceD3D9* colorRecord = AsSurface(color);
    RenderSurfaceD3D9* depthRecord = AsSurface(depth);
    if (colorRecord != nullptr && depthRecord != nullptr)
    {
        // Direct3D 9 does not allow a texture to be sampled while it is rendered to, so it leaves
        // the texture units first.
        if (colorRecord->textureID != 0)
            m_Device.UnbindTextureFromUnits(colorRecord->textureID);
        Surface* target = nullptr;
        Result result = kOk;
        // A negative face, meaning none was chosen, falls back to face 0.
        if (colorRecord->texture != nullptr && colorRecord->cubeOrShadowMap)
            result =
                static_cast<CubeTexture*>(colorRecord->texture)->GetCubeMapSurface(face < 0 ? 0 : face, 0, &target);
        else if (colorRecord->texture != nullptr)
            result = static_cast<Texture*>(colorRecord->texture)->GetSurfaceLevel(0, &target);
        else
        {
            target = colorRecord->surface;
            // The surface getters in the other branches add a reference. Taking one here as well
            // lets the single Release below balance all three cases.
            if (target != nullptr)
                target->AddRef();
        }
        if (target == nullptr)
        {
            ErrorString(std::string("RenderTexture error: failed to retrieve color surface [") +
                        GetD3D9ErrorString(result) + "]");
            return false;
        }
        result = device->SetRenderTarget(0, target);
        // The device holds its own reference to a bound target, so ours can go before the result
        // is checked.
        target->Release();
        if (!Succeeded(result))
        {
            // The device kept its previous target: so does the active record.
            ErrorString(std::string("RenderTexture error: failed to set render target [") + GetD3D9ErrorString(result) +
                        "]");
            return false;
        }
        if (depthRecord->textureID != 0)
            m_Device.UnbindTextureFromUnits(depthRecord->textureID);
        D3D9ActiveSurfaces& active = GetD3D9ActiveSurfaces();
        if (depthRecord->surface != nullptr)
        {
            result = device->SetDepthStencilSurface(depthRecord->surface);
            if (!Succeeded(result))
            {
                ErrorString(std::string("RenderTexture error: failed to set depth stencil [") +
                            GetD3D9ErrorString(result) + "]");
                return false;
            }
            // The shared record of active surfaces is updated only after the depth surface is
            // bound. If its description cannot be read, D16 is assumed.
            active.hasDepth = true;
            SurfaceDesc desc;
            active.depthFormat = Succeeded(depthRecord->surface->GetDesc(desc)) ? desc.format : kFmtD16;
        }
        else
        {
            // Clears the depth surface explicitly; otherwise the one from the previous target
            // would stay bound.
            device->SetDepthStencilSurface(nullptr);
            active.hasDepth = false;
            active.depthFormat = kFmtUnknown;
        }
        active.height = depthRecord->height;
    }
    else
    {
        SetD3D9BackBufferAsTarget();
    }
    // Reached only after a completed switch. Had a failed call stored its handles, repeating it
    // would be dismissed as unchanged by the test at the top.
    m_ActiveColor = color;
    m_ActiveDepth = depth;
    m_ActiveFace = face;
    return true;
}

// No active record means the back buffer, which counts as having color. A color record without a
// texture, made with textureID 0, is only a placeholder for depth rendering and counts as having
// none.
bool RenderTexturesD3D9::ActiveTargetHasColor() const
{
    const RenderSurfaceD3D9* record = AsSurface(m_ActiveColor);
    return record == nullptr || record->texture != nullptr;
}
