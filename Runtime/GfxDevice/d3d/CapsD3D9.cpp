/*
 * Fills the graphics capability record for a Direct3D 9 adapter. FillGraphicsCapsD3D9 reads the
 * device caps and the adapter identifier, derives limits and feature flags from them, and probes
 * texture and surface formats through FormatQueries. ApplyD3D9VendorWorkarounds then adjusts the
 * result by vendor, driver version and video memory. It depends on fields filled earlier, so it
 * has to run after the probing and before the final size clamps and the shader level computation.
 */
#include "Runtime/GfxDevice/d3d/CapsD3D9.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/AdapterVendorName.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
// Indexed by the texture format number that GetD3D9PlainTextureFormat takes. A 0 marks a number
// with no direct D3D9 format, which is reported as unsupported without a query. Numbers 4 and 5
// share one D3D format, as do 3 and 8.
const uint32_t kPlainTextureFormats[GraphicsCapsD3D9::kPlainTextureFormatCount] = {
    0,          kFmtA8,       kFmtA4R4G4B4, kFmtX8R8G8B8, kFmtA8R8G8B8, kFmtA8R8G8B8, 0,
    kFmtR5G6B5, kFmtX8R8G8B8, kFmtL16,      kFmtDXT1,     kFmtDXT3,     kFmtDXT5};

uint64_t DriverVersion(uint32_t high, uint32_t low)
{
    // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(high) << 32) | low;
}

uint64_t MakeVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Each part takes 16 bits with the first one highest, so comparing two results as integers
    // compares the versions part by part. 6.14.10.9147 becomes the words 0x0006000E and
    // 0x000A23BB. Parts must stay below 65536 or they run into the next one.
    return DriverVersion((a << 16) | b, (c << 16) | d);
}

// Holds the adapter, device type and adapter format that CheckDeviceFormat needs on each call, so
// a probe names only a format and a usage. It keeps a reference to the D3D object without owning
// it, so the object must outlive the queries.
class FormatQueries
{
public:
    FormatQueries(Object& d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat)
        : m_D3D(d3d), m_Adapter(adapter), m_DeviceType(deviceType), m_AdapterFormat(adapterFormat)
    {
    }
    bool Texture(uint32_t format, uint32_t usage = 0) { return Check(usage, kResourceTexture, format); }
    bool Surface(uint32_t format, uint32_t usage) { return Check(usage, kResourceSurface, format); }

private:
    bool Check(uint32_t usage, uint32_t type, uint32_t format)
    {
        return Succeeded(m_D3D.CheckDeviceFormat(m_Adapter, m_DeviceType, m_AdapterFormat, usage, type, format));
    }
    Object& m_D3D;
    uint32_t m_Adapter;
    uint32_t m_DeviceType;
    uint32_t m_AdapterFormat;
};

// Copies the fields that caps.d3d.caps keeps. ApplyD3D9VendorWorkarounds reads this copy and may
// change it, while the caller's own Caps stays as the device reported it. The maximum vertex index
// is not copied, so it has to be read from the original.
void CopyCaps(const Caps& from, D3D9DeviceCaps& to)
{
    to.deviceCaps = from.devCaps;
    to.caps2 = from.caps2;
    to.textureCaps = from.textureCaps;
    to.textureFilterCaps = from.textureFilterCaps;
    to.textureAddressCaps = from.textureAddressCaps;
    to.textureOpCaps = from.textureOpCaps;
    to.rasterCaps = from.rasterCaps;
    to.primitiveMiscCaps = from.primitiveMiscCaps;
    to.sourceBlendCaps = from.srcBlendCaps;
    to.destinationBlendCaps = from.destBlendCaps;
    to.stencilCaps = from.stencilCaps;
    to.vertexProcessingCaps = from.vertexProcessingCaps;
    to.maxActiveLights = from.maxActiveLights;
    to.maxAnisotropy = from.maxAnisotropy;
    to.maxSimultaneousTextures = from.maxSimultaneousTextures;
    to.maxTextureWidth = from.maxTextureWidth;
    to.maxTextureHeight = from.maxTextureHeight;
    to.vertexShaderVersion = from.vertexShaderVersion;
    to.pixelShaderVersion = from.pixelShaderVersion;
}
} // namespace

uint32_t GetD3D9PlainTextureFormat(int textureFormat)
{
    return textureFormat >= 0 && textureFormat < GraphicsCapsD3D9::kPlainTextureFormatCount
               ? kPlainTextureFormats[textureFormat]
               : 0;
}

void FillGraphicsCapsD3D9(GraphicsCaps& caps)
{
    // Without a D3D object the record is left exactly as the caller passed it.
    Object* d3d = GetD3D9Object();
    if (d3d == nullptr)
        return;
    const uint32_t adapter = GetD3D9Adapter();
    const uint32_t deviceType = GetD3D9DeviceType();

    Caps deviceCaps;
    d3d->GetDeviceCaps(adapter, deviceType, deviceCaps);
    CopyCaps(deviceCaps, caps.d3d.caps);
    AdapterIdentifier identifier;
    d3d->GetAdapterIdentifier(adapter, 0, identifier);
    // Terminating the last byte of each array bounds the string reads below even if a name fills
    // its whole buffer.
    identifier.driver[sizeof(identifier.driver) - 1] = '\0';
    identifier.description[sizeof(identifier.description) - 1] = '\0';
    identifier.deviceName[sizeof(identifier.deviceName) - 1] = '\0';

    caps.rendererString = identifier.description;
    if (deviceType == kDeviceREF)
        caps.rendererString = std::string("REF on ") + identifier.description;
    char text[640];
    caps.vendorString = GetAdapterVendorName(identifier.vendorId);
    // Each version word holds two 16-bit parts, so a high word of 0x0006000E prints as 6.14.
    snprintf(text, sizeof(text), "%s %i.%i.%i.%i", identifier.driver, identifier.driverVersionHigh >> 16,
             identifier.driverVersionHigh & 0xFFFF, identifier.driverVersionLow >> 16,
             identifier.driverVersionLow & 0xFFFF);
    caps.driverVersionString = text;
    caps.driverLibraryString = text;
    caps.fixedVersionString = std::string("Direct3D 9.0c [") + text + "]";
    caps.vendorID = static_cast<int>(identifier.vendorId);
    caps.rendererID = static_cast<int>(identifier.deviceId);
    // The reference device gets a fixed 128 MB, which also keeps it clear of the low-memory limits
    // in ApplyD3D9VendorWorkarounds.
    caps.videoMemoryMB = deviceType == kDeviceREF ? 128.0f : static_cast<float>(GetVideoMemoryMB());
    PrintGraphicsCapsHeader(caps, "Direct3D:\n");
    PrintToConsole("    VRAM:     %i MB\n", static_cast<int>(caps.videoMemoryMB));

    const bool hwtl = (deviceCaps.devCaps & kDevCapsHWTransformAndLight) != 0;
    // The low 16 bits hold the major and minor version, so 0x0300 means 3.0. The upper half is a
    // shader type tag that would spoil the comparisons below.
    const uint32_t vertexShader = deviceCaps.vertexShaderVersion & 0xFFFF;
    const uint32_t pixelShader = deviceCaps.pixelShaderVersion & 0xFFFF;
    caps.usesBGRAVertexColors = true;
    caps.hasVertexPrograms = true;
    caps.maxLights = hwtl ? static_cast<int>(std::min(deviceCaps.maxActiveLights, 8u)) : 8;
    // Taking the smaller side means a square texture of this size fits both limits. Cube maps and
    // render textures start from the same value and may be lowered later.
    const int maxSize = static_cast<int>(std::min(deviceCaps.maxTextureWidth, deviceCaps.maxTextureHeight));
    caps.maxTextureSize = maxSize;
    caps.maxCubeMapSize = maxSize;
    caps.maxRenderTextureSize = maxSize;
    caps.hasFragmentPrograms = pixelShader >= 0x0200;
    caps.has32BitIndices = deviceCaps.maxVertexIndex > 0xFFFF;
    caps.d3d.hasPixelShaders = pixelShader >= 0x0101;
    caps.d3d.fixedFunctionByVertexShaders = !hwtl || vertexShader >= 0x0200;
    caps.hasCubeMaps = (deviceCaps.textureCaps & kTextureCapsCubeMap) != 0;
    caps.has3DTextures = (deviceCaps.textureCaps & kTextureCapsVolumeMap) != 0;
    caps.hasProjectedTextures = (deviceCaps.textureCaps & kTextureCapsProjected) != 0;
    caps.hasMultitexture = deviceCaps.maxSimultaneousTextures > 1;
    if (caps.hasMultitexture)
    {
        caps.maxTexUnits = static_cast<int>(deviceCaps.maxSimultaneousTextures);
        // From pixel shader 2.0 on, 16 samplers are available whatever the fixed-function stage
        // count is. Below that, the stage count is the limit: a 1.x card with 4 stages gets 4
        // units, 4 image units and 4 coordinates.
        caps.maxTexImageUnits = pixelShader >= 0x0200 ? 16 : caps.maxTexUnits;
        caps.maxTexCoords = std::min(caps.maxTexUnits, 8);
    }
    else
    {
        caps.maxTexUnits = caps.maxTexImageUnits = caps.maxTexCoords = 1;
    }

    FormatQueries query(*d3d, adapter, deviceType, GetD3D9AdapterFormat());
    // Shader model 3.0 alone is not enough: the adapter must also accept a format for vertex
    // texture reads, and R16F serves as the probe.
    caps.hasVertexTextures = vertexShader >= 0x0300 && query.Texture(kFmtR16F, kUsageQueryVertexTexture);
    caps.hasAnisoFilter = (deviceCaps.rasterCaps & kRasterCapsAnisotropy) != 0;
    caps.maxAnisoLevel = caps.hasAnisoFilter ? static_cast<int>(deviceCaps.maxAnisotropy) : 1;
    caps.hasMipLevelBias = (deviceCaps.rasterCaps & kRasterCapsMipMapLodBias) != 0;
    for (int format = 0; format < GraphicsCapsD3D9::kPlainTextureFormatCount; ++format)
    {
        // The zero test comes first so that an unmapped number never reaches the D3D query.
        const bool supported = kPlainTextureFormats[format] != 0 && query.Texture(kPlainTextureFormats[format]);
        caps.supportsTextureFormat[format] = supported;
        caps.d3d.hasTextureFormat[format] = supported;
    }
    // Prefers format 5 (A8R8G8B8), then 2 (A4R4G4B4), and otherwise settles on 7 (R5G6B5).
    caps.d3d.fallbackTextureFormat = caps.d3d.hasTextureFormat[5] ? 5 : caps.d3d.hasTextureFormat[2] ? 2 : 7;
    caps.hasS3TCCompression = query.Texture(kFmtDXT1) && query.Texture(kFmtDXT3) && query.Texture(kFmtDXT5);
    caps.d3d.hasFormatA8 = query.Texture(kFmtA8);
    caps.d3d.hasFormatL8 = query.Texture(kFmtL8);
    caps.d3d.hasFormatA8L8 = query.Texture(kFmtA8L8);
    caps.d3d.hasFormatL16 = query.Texture(kFmtL16);
    // 2 means no power-of-two restriction, 1 means other sizes work under D3D9's conditional
    // rules, and 0 means power-of-two sizes only. The Pow2 bit is a restriction, so a clear bit is
    // the better case.
    caps.npotSupport = (deviceCaps.textureCaps & kTextureCapsPow2) == 0                 ? 2
                       : (deviceCaps.textureCaps & kTextureCapsNonPow2Conditional) != 0 ? 1
                                                                                        : 0;
    caps.hasTextureEdgeClamp = (deviceCaps.textureAddressCaps & kAddressCapsClamp) != 0;
    caps.hasBlendColor = (deviceCaps.srcBlendCaps & kBlendCapsBlendFactor) != 0 &&
                         (deviceCaps.destBlendCaps & kBlendCapsBlendFactor) != 0;
    caps.hasBlendSquare =
        (deviceCaps.srcBlendCaps & kBlendCapsSrcColor) != 0 && (deviceCaps.destBlendCaps & kBlendCapsDestColor) != 0;
    caps.hasSeparateAlphaBlend = (deviceCaps.primitiveMiscCaps & kMiscCapsSeparateAlphaBlend) != 0;
    caps.hasAutoMipMapGeneration = (deviceCaps.caps2 & kCaps2CanAutoGenMipMap) != 0;
    caps.hasRenderToTexture = query.Texture(kFmtA8R8G8B8, kUsageRenderTarget);
    caps.supportsRenderTextureFormat[0] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[kCapsDefaultRenderTextureFormat] = caps.hasRenderToTexture;
    caps.d3d.hasDF16 = query.Texture(kFmtDF16, kUsageDepthStencil);
    caps.d3d.hasDF24 = query.Texture(kFmtDF24, kUsageDepthStencil);
    caps.d3d.hasINTZ = query.Texture(kFmtINTZ, kUsageDepthStencil);
    caps.d3d.hasRAWZ = query.Texture(kFmtRAWZ, kUsageDepthStencil);
    // NULL and RESZ are probed as render target surfaces, unlike the depth formats above, which
    // are probed as textures because they are meant to be sampled.
    caps.d3d.hasNULL = query.Surface(kFmtNULL, kUsageRenderTarget);
    caps.d3d.hasRESZ = query.Surface(kFmtRESZ, kUsageRenderTarget);
    // Render texture format 1 counts as supported with either a real R32F target or a readable
    // depth texture, so the DF16 and INTZ probes must come first.
    caps.supportsRenderTextureFormat[1] =
        query.Texture(kFmtR32F, kUsageRenderTarget) || caps.d3d.hasDF16 || caps.d3d.hasINTZ;
    caps.supportsRenderTextureFormat[2] = query.Texture(kFmtA16B16G16R16F, kUsageRenderTarget);
    caps.supportsRenderTextureFormat[4] = query.Texture(kFmtR5G6B5, kUsageRenderTarget);
    caps.supportsRenderTextureFormat[5] = query.Texture(kFmtA4R4G4B4, kUsageRenderTarget);
    caps.supportsRenderTextureFormat[6] = query.Texture(kFmtA1R5G5B5, kUsageRenderTarget);
    caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubeMaps;
    caps.hasTwoSidedStencil = (deviceCaps.stencilCaps & kStencilCapsTwoSided) != 0;
    caps.hasStencilInRenderTexture = true;
    caps.hasNativeDepthTexture = caps.d3d.hasDF16 || caps.d3d.hasINTZ;
    caps.hasNativeDepthTextureWithStencil = caps.d3d.hasINTZ;
    caps.hasNativeShadowMap = query.Texture(kFmtD16, kUsageDepthStencil);
    // Set out of numeric order because it needs hasNativeShadowMap from the line above.
    caps.supportsRenderTextureFormat[3] = caps.hasRenderToTexture && caps.hasNativeShadowMap;
    caps.hasMultiSample = true;

    // Runs once the probed flags are in place, since it reads several of them, such as hasRESZ,
    // hasPixelShaders and maxTexUnits.
    ApplyD3D9VendorWorkarounds(caps, caps.vendorID, identifier.driverVersionHigh, identifier.driverVersionLow);
    // The workarounds may lower maxTextureSize alone. If they cut it from 2048 to 1024, these
    // lines bring the render texture and cube map limits down too, while a smaller render texture
    // limit such as 512 survives.
    caps.maxRenderTextureSize = std::min(caps.maxRenderTextureSize, caps.maxTextureSize);
    caps.maxCubeMapSize = std::min(caps.maxCubeMapSize, caps.maxTextureSize);

    // Built after the workarounds, so a card whose fragment programs were just disabled is not
    // rated by them.
    ShaderLevelFeatures features;
    features.multitexture = caps.hasMultitexture;
    features.textureUnits = caps.maxTexUnits;
    features.cubeMaps = caps.hasCubeMaps;
    features.dot3Combiner = (deviceCaps.textureOpCaps & kTextureOpCapsDotProduct3) != 0;
    features.vertexPrograms = true;
    features.volumeTextures = caps.has3DTextures;
    features.projectedTextures = caps.hasProjectedTextures;
    features.pixelShaders = caps.d3d.hasPixelShaders;
    features.fragmentPrograms = caps.hasFragmentPrograms;
    features.fragmentShaderModel2 = caps.hasFragmentPrograms;
    features.fragmentShaderModel3 = pixelShader >= 0x0300;
    caps.shaderCaps = ComputeShaderLevel(features);

    PrintToConsole("    Caps:     Shader=%i DepthRT=%i NativeDepth=%i NativeShadow=%i DF16=%i DF24=%i INTZ=%i "
                   "RAWZ=%i NULL=%i RESZ=%i SlowINTZ=%i\n",
                   caps.shaderCaps, caps.supportsRenderTextureFormat[1] ? 1 : 0, caps.hasNativeDepthTexture ? 1 : 0,
                   caps.hasNativeShadowMap ? 1 : 0, caps.d3d.hasDF16 ? 1 : 0, caps.d3d.hasDF24 ? 1 : 0,
                   caps.d3d.hasINTZ ? 1 : 0, caps.d3d.hasRAWZ ? 1 : 0, caps.d3d.hasNULL ? 1 : 0,
                   caps.d3d.hasRESZ ? 1 : 0, caps.d3d.slowINTZ ? 1 : 0);
}

// Expects the caps, the format flags and the video memory size to be filled in already. The vendor
// switch runs first and the memory limits second, and the second step depends on what the first
// one disabled.
void ApplyD3D9VendorWorkarounds(GraphicsCaps& caps, int vendorID, uint32_t driverVersionHigh, uint32_t driverVersionLow)
{
    // Clearing these flags first means that only the branches below decide them, whatever the
    // record held before the call.
    caps.d3d.atiFewTextureUnits = false;
    caps.d3d.slowINTZ = false;
    caps.d3d.nvidiaTwoTextureUnits = false;
    caps.d3d.noRenderToCubemap = false;
    caps.d3d.noFullscreenAA = false;
    caps.gl.forceWindowed = false;
    caps.gl.unusable = false;

    // A reference, so the vertex shader version cleared below changes the stored caps and not a
    // copy.
    D3D9DeviceCaps& deviceCaps = caps.d3d.caps;
    const bool hwtl = (deviceCaps.deviceCaps & kDevCapsHWTransformAndLight) != 0;
    const uint64_t driver = DriverVersion(driverVersionHigh, driverVersionLow);
    switch (vendorID)
    {
    case 0x10DE:
        if (!caps.d3d.hasPixelShaders)
            deviceCaps.vertexShaderVersion = 0;
        if (deviceCaps.maxSimultaneousTextures == 2 && hwtl)
            caps.d3d.nvidiaTwoTextureUnits = true;
        // Format 1 is cleared along with the native depth flag because the earlier probe may have
        // enabled it through a depth texture.
        if ((deviceCaps.pixelShaderVersion & 0xFFFF) < 0x0300)
        {
            caps.d3d.noRenderToCubemap = true;
            caps.hasNativeShadowMap = false;
            caps.hasNativeDepthTexture = false;
            caps.supportsRenderTextureFormat[1] = false;
            PrintToConsole("D3D: disabling render to cubemap on pre-GeForce6\n");
            PrintToConsole("D3D: disabling shadows on pre-GeForce6\n");
            // The comparison is inclusive: 6.14.10.9147 itself loses fullscreen antialiasing, and
            // 6.14.10.9148 keeps it.
            if (driver <= MakeVersion(6, 14, 10, 9147))
            {
                caps.d3d.noFullscreenAA = true;
                PrintToConsole("D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n");
            }
        }
        break;
    case 0x1002:
        if (deviceCaps.maxSimultaneousTextures <= 3 && hwtl)
            caps.d3d.atiFewTextureUnits = true;
        // RESZ support is used here as the sign that INTZ should be marked slow.
        if (caps.d3d.hasRESZ)
            caps.d3d.slowINTZ = true;
        break;
    case 0x1039:
        if (caps.hasFragmentPrograms)
        {
            caps.hasFragmentPrograms = false;
            PrintToConsole("D3D: disabling ps2.0 due to SiS bugs\n");
        }
        break;
    case 0x8086:
        // The driver test is nested, so the 512 limit applies only to cards that were also cut to
        // 1024. It is a strict comparison: 6.14.10.3750 is affected and 6.14.10.3751 is not.
        if (!caps.hasFragmentPrograms && caps.maxTextureSize > 1024)
        {
            caps.maxTextureSize = 1024;
            caps.maxRenderTextureSize = 1024;
            PrintToConsole("D3D: forcing max. texture size of 1024 on old Intel cards\n");
            if (driver < MakeVersion(6, 14, 10, 3751))
            {
                caps.maxRenderTextureSize = 512;
                PrintToConsole("D3D: forcing max. render texture size of 512 on buggy Intel driver\n");
            }
        }
        break;
    case 0x5333:
        if (caps.maxTexUnits <= 2)
        {
            caps.hasRenderToTexture = false;
            caps.supportsRenderTextureFormat[0] = false;
            PrintToConsole("D3D: disable render textures on old S3 card\n");
        }
        break;
    default:
        break;
    }

    // Read after the switch, so a card that lost its fragment programs there falls through to the
    // memory limits below. Cards that keep them only have an implausibly low memory figure raised
    // to 32 MB and skip those limits.
    if (caps.hasFragmentPrograms)
    {
        if (caps.videoMemoryMB < 32)
        {
            PrintToConsole("D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n");
            caps.videoMemoryMB = 32;
        }
        return;
    }
    // The raised value still falls into the next test, so a reported 4 MB becomes 8 and gets the
    // 16 MB restrictions.
    if (caps.videoMemoryMB < 8)
    {
        PrintToConsole("D3D: VRAM amount suspiciously low (less than 8MB)\n");
        caps.videoMemoryMB = 8;
    }
    // Tiers for cards without fragment programs: 16 MB lands here, 24 MB takes the next branch,
    // and 64 MB is left alone.
    if (caps.videoMemoryMB <= 16)
    {
        PrintToConsole("D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n");
        // The render texture limit is not set here; FillGraphicsCapsD3D9 clamps it to this value
        // afterwards.
        caps.maxTextureSize = 1024;
        caps.hasRenderToTexture = false;
        caps.supportsRenderTextureFormat[0] = false;
        caps.hasMultiSample = false;
    }
    else if (caps.videoMemoryMB <= 32)
    {
        PrintToConsole("D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n");
        caps.maxRenderTextureSize = 512;
        caps.maxTextureSize = 1024;
    }
}
