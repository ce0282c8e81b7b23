// 2D, cube and 3D texture uploads of random formats and sizes into the Direct3D 9 device over the
// recording layer. The pixel data is one heap block of exactly the chain's size (the sanitizers
// see any read past it) and every level the device writes has guard bytes behind each row: an
// upload must read only the levels it computes and write only within the pitch its lock gives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A header byte modulo the array's length picks one, so adding, removing or reordering entries
// changes what existing inputs mean. Plain and block-compressed formats are mixed, so both ways of
// working out row sizes get used.
const TextureFormat kFormats[] = {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24, kTexFormatRGBA32,
                                  kTexFormatARGB32, kTexFormatRGB565,   kTexFormatBGR24, kTexFormatAlphaLum16,
                                  kTexFormatDXT1,   kTexFormatDXT3,     kTexFormatDXT5,  kTexFormatETC_RGB4};

// A fixed 256 MiB answer, so results do not depend on the machine's graphics card.
uint64_t VideoMemory()
{
    return 256ull * 1024 * 1024;
}

// Built once, on the first input, and shared by all later ones. The recorder is declared before
// the device because members are destroyed in reverse order: the device goes first, while the
// recorder still exists.
struct Setup
{
    D3D9Recording::Recorder recorder;
    std::unique_ptr<GfxDeviceD3D9> device;
    GraphicsCaps caps;

    Setup()
    {
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        SetVideoMemoryQuery(&VideoMemory);
        // The modes and caps are filled in before the recorder is installed and the device
        // created, so device creation already finds them.
        D3D9Recording::Script& script = recorder.GetScript();
        script.modes[D3D9::kFmtX8R8G8B8] = {{640, 480, 60, D3D9::kFmtX8R8G8B8}};
        script.caps.devCaps = D3D9::kDevCapsHWTransformAndLight;
        script.caps.textureCaps = D3D9::kTextureCapsMipMap | D3D9::kTextureCapsCubeMap | D3D9::kTextureCapsVolumeMap |
                                  D3D9::kTextureCapsMipCubeMap;
        script.caps.maxTextureWidth = script.caps.maxTextureHeight = 2048;
        script.caps.maxSimultaneousTextures = 8;
        recorder.Install();
        device.reset(static_cast<GfxDeviceD3D9*>(CreateGfxDeviceD3D9(false)));
        // Only the address is used, as a window handle; static storage keeps it valid after the
        // constructor returns.
        static int window;
        int a, b, c, d;
        if (device)
            InitializeOrResetD3D9Device(&window, 64, 64, 0, false, false, 0, a, b, c, d);
        recorder.SetRecording(false);
        // Each input overwrites the global caps, so this copy taken after device initialization is
        // what every run starts from.
        caps = gGraphicsCaps;
    }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    // Eight header bytes are needed; without a device every input ends here.
    if (!setup.device || size < 8)
        return 0;
    const int kind = data[0] % 3;
    const TextureFormat format = kFormats[data[1] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const int width = 1 + data[2] % 64;
    // Cube faces are square, so the height byte is ignored for them.
    const int height = kind == 1 ? width : 1 + data[3] % 64;
    const int depth = 1 + data[4] % 8;
    const int mipCount = 1 + data[5] % 8;
    const uint8_t flags = data[6];
    const int masterLimit = data[7] % 3;
    data += 8;
    size -= 8;

    // The caps vary with the input: compression, the luminance and alpha formats, mip support.
    gGraphicsCaps = setup.caps;
    gGraphicsCaps.hasS3TCCompression = (flags & 1) != 0;
    gGraphicsCaps.d3d.hasFormatL16 = (flags & 2) != 0;
    gGraphicsCaps.d3d.hasFormatL8 = (flags & 4) != 0;
    gGraphicsCaps.d3d.hasFormatA8 = (flags & 8) != 0;
    gGraphicsCaps.d3d.hasFormatA8L8 = (flags & 16) != 0;
    gGraphicsCaps.d3d.fallbackTextureFormat = (flags & 32) != 0 ? kTexFormatARGB4444 : kTexFormatARGB32;
    // With bit 64 set, only the even-numbered formats stay supported.
    for (int format = 0; format < GraphicsCapsD3D9::kPlainTextureFormatCount; ++format)
        gGraphicsCaps.d3d.hasTextureFormat[format] = (flags & 64) == 0 || format % 2 == 0;
    if ((flags & 128) != 0)
        gGraphicsCaps.d3d.caps.textureCaps &= ~D3D9::kTextureCapsMipMap;

    // Clamped to the full chain: 64 x 64 has 7 levels, so a request for 8 becomes 7. Depth counts
    // only for 3D textures.
    const int levels = std::min(mipCount, CalculateMipMapCount3D(width, height, kind == 2 ? depth : 1));
    size_t chain = 0;
    if (kind == 2)
    {
        // Depth halves along with width and height: 4 x 4 x 4 in RGBA32 with 3 levels takes 256 +
        // 32 + 4 = 292 bytes.
        int w = width, h = height, d = depth;
        for (int level = 0; level < levels; ++level)
        {
            chain += static_cast<size_t>(CalculateImageSize(w, h, format)) * d;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            d = std::max(1, d / 2);
        }
    }
    else
    {
        chain = CalculateImageMipMapSize(width, height, format, levels);
    }
    // A cube holds six complete mip chains one after another, and the upload is given the size of
    // one.
    const size_t faces = kind == 1 ? 6 : 1;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[chain * faces]);
    // The remaining input repeats to fill the block. With none left, the index serves as the
    // pattern, which also avoids a modulo by zero.
    for (size_t i = 0; i < chain * faces; ++i)
        pixels[i] = size > 0 ? data[i % size] : static_cast<uint8_t>(i);

    const TextureID texture = setup.device->CreateTextureID();
    switch (kind)
    {
    case 0:
        setup.device->UploadTexture2D(texture, kTexDim2D, pixels.get(), width, height, format, levels, 0, masterLimit,
                                      (flags & 32) != 0 ? 2 : 0);
        break;
    case 1:
        setup.device->UploadTextureCube(texture, pixels.get(), static_cast<int>(chain), width, format, levels, 0);
        break;
    default:
        setup.device->UploadTexture3D(texture, pixels.get(), width, height, depth, format, levels, 0);
        break;
    }
    // Checked before the texture is deleted, while the levels just written still belong to it.
    Check(setup.recorder.AreGuardsIntact());
    setup.device->DeleteTexture(texture);
    return 0;
}
