/*
 * Describes the Direct3D 11 device to the rest of the engine by filling a GraphicsCaps. The
 * adapter's description, reached through DXGI, gives the name, vendor and memory, and the feature
 * level is turned into an index that picks the size, anisotropy and shader limits from parallel
 * tables. The remaining values are constants, the same at every feature level. The identification
 * strings are set first because the printed header is given them.
 */
#include "Runtime/GfxDevice/d3d11/CapsD3D11.h"

#include <cstdio>
#include <vector>

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/AdapterVendorName.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
const size_t kMaxRendererStringBytes = 1024;

// Feature levels 9.1 (and anything unknown), 9.2, 9.3, 10.0, 10.1, 11.0.
int GetFeatureLevelIndex(uint32_t level)
{
    switch (level)
    {
    case D3D11::kFeatureLevel9_2:
        return 1;
    case D3D11::kFeatureLevel9_3:
        return 2;
    case D3D11::kFeatureLevel10_0:
        return 3;
    case D3D11::kFeatureLevel10_1:
        return 4;
    case D3D11::kFeatureLevel11_0:
        return 5;
    default:
        return 0;
    }
}

// The three tables share the index from GetFeatureLevelIndex, so their entries must stay in the
// same order as its cases. Level 10.1 gives index 4 and a texture size of 8192.
const int kMaxTextureSizeByLevel[6] = {2048, 2048, 4096, 8192, 8192, 16384};
const int kMaxAnisoLevelByLevel[6] = {2, 16, 16, 16, 16, 16};
const int kShaderCapsByLevel[6] = {20, 20, 30, 30, 30, 30};

// The description up to its terminator (or its end, when a driver fills all 128 units), as UTF-8
// cut at a whole character within the limit.
std::string DescriptionToUTF8(const D3D11::AdapterDesc& desc)
{
    std::vector<uint16_t> units;
    for (char16_t unit : desc.description)
    {
        if (unit == 0)
            break;
        units.push_back(static_cast<uint16_t>(unit));
    }
    std::string text;
    UTF16VectorToUTF8String(units, text);
    if (text.size() > kMaxRendererStringBytes)
    {
        size_t end = kMaxRendererStringBytes;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte.
        // If a three-byte character fills bytes 1022 to 1024, end goes from 1024 to 1022 and the
        // whole character is dropped.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

D3D11::AdapterDesc ReadAdapterDesc(D3D11::Device& device)
{
    D3D11::AdapterDesc desc;
    D3D11::DXGIDevice* dxgiDevice = nullptr;
    D3D11::DXGIAdapter* adapter = nullptr;
    // Each step runs only if the one before gave an object. When GetDesc itself fails, whatever it
    // may have written is replaced by a fresh description.
    if (D3D11::Succeeded(device.QueryDXGIDevice(&dxgiDevice)) && dxgiDevice != nullptr &&
        D3D11::Succeeded(dxgiDevice->GetAdapter(&adapter)) && adapter != nullptr &&
        !D3D11::Succeeded(adapter->GetDesc(desc)))
        desc = D3D11::AdapterDesc();
    // Both references are released here on every path, including a chain that stopped halfway.
    if (adapter != nullptr)
        adapter->Release();
    if (dxgiDevice != nullptr)
        dxgiDevice->Release();
    return desc;
}
} // namespace

void FillGraphicsCapsD3D11(GraphicsCaps& caps)
{
    D3D11::Device* device = GetD3D11Device();
    // Without a device the caps are left untouched.
    if (device == nullptr)
        return;

    const D3D11::AdapterDesc desc = ReadAdapterDesc(*device);
    caps.rendererString = DescriptionToUTF8(desc);
    caps.vendorString = GetAdapterVendorName(desc.vendorId);
    caps.driverVersionString = "TODO.dll";
    caps.driverLibraryString = "TODO.dll";
    // Shifting by 20 turns bytes into megabytes: 1073741824 becomes 1024.
    caps.videoMemoryMB = static_cast<float>(desc.dedicatedVideoMemory >> 20);

    const uint32_t level = device->GetFeatureLevel();
    const int levelIndex = GetFeatureLevelIndex(level);
    char version[256];
    // The level keeps its major number in bits 12 to 15 and its minor number in bits 8 to 11, so
    // 0xA100 prints as 10.1.
    snprintf(version, sizeof(version), "Direct3D 11.0 [level %i.%i %s]", static_cast<int>((level >> 12) & 0xF),
             static_cast<int>((level >> 8) & 0xF), caps.driverVersionString.c_str());
    caps.fixedVersionString = version;
    PrintGraphicsCapsHeader(caps, "Direct3D:\n");
    PrintToConsole("    VRAM:     %i MB\n", static_cast<int>(caps.videoMemoryMB));

    caps.maxTextureSize = kMaxTextureSizeByLevel[levelIndex];
    caps.maxRenderTextureSize = kMaxTextureSizeByLevel[levelIndex];
    caps.maxAnisoLevel = kMaxAnisoLevelByLevel[levelIndex];
    caps.shaderCaps = kShaderCapsByLevel[levelIndex];

    caps.maxCubeMapSize = 2048;
    caps.maxLights = 8;
    caps.maxTexUnits = 8;
    caps.maxTexImageUnits = 8;
    caps.maxTexCoords = 8;
    caps.npotSupport = 2;
    // The bound is inclusive, so 13 entries are set.
    for (int format = 0; format <= 12; ++format)
        caps.supportsTextureFormat[format] = true;
    caps.supportsRenderTextureFormat[0] = true;
    caps.supportsRenderTextureFormat[1] = true;
    caps.supportsRenderTextureFormat[2] = true;
    caps.supportsRenderTextureFormat[3] = false;
    caps.hasFixedFunctionCombiners = false;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.hasCubeMaps = true;
    caps.has3DTextures = true;
    caps.hasMultitexture = true;
    caps.has32BitIndices = true;
    caps.hasProjectedTextures = true;
    caps.hasAnisoFilter = true;
    caps.hasMipLevelBias = true;
    caps.hasS3TCCompression = true;
    caps.hasTextureEdgeClamp = true;
    caps.hasBlendColor = true;
    caps.hasBlendSquare = true;
    caps.hasSeparateAlphaBlend = true;
    caps.hasAutoMipMapGeneration = true;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasStencilInRenderTexture = true;
    caps.hasTwoSidedStencil = true;
    caps.hasNativeDepthTexture = true;
    caps.hasNativeDepthTextureWithStencil = true;
    caps.hasNativeShadowMap = true;
    caps.hasMultiSample = true;
    caps.usesBGRAVertexColors = true;
}
