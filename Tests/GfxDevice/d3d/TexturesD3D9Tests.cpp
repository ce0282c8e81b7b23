// Direct3D 9 textures: the stored format of each engine format, sampler settings, and uploads
// checked byte for byte in the locked levels.

#include <cstring>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

using namespace D3D9;

namespace
{
// Each test starts with a working device, uploads through it and reads the stored bytes back with
// ReadLevel0. The caps are changed after the device is made, so the tests depend on uploads and
// format lookups reading them at the time of the call.
class TexturesD3D9Test : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        // A fatal failure here makes gtest skip the test body, so the bodies use m_Device without
        // a null check.
        ASSERT_TRUE(CreateDevice());
    }
    // Rows of level 0 (face 0 of a cube), `rowBytes` each, as the texture holds them.
    std::vector<uint8_t> ReadLevel0(TextureID texture, int rows, int rowBytes)
    {
        BaseTexture* base = m_Device->GetTextures().GetTexture(texture);
        std::vector<uint8_t> bytes;
        // Without a Direct3D texture the result is empty, so the caller's comparison fails instead
        // of the lock dereferencing null.
        if (base == nullptr)
            return bytes;
        LockedRect locked;
        // The two types have separate LockRect calls, the cube's taking a face before the level.
        // Whatever is not a cube is cast to a 2D texture, so a volume texture must not be passed
        // in.
        if (base->GetType() == kResourceCubeTexture)
            static_cast<CubeTexture*>(base)->LockRect(0, 0, locked, nullptr, 0);
        else
            static_cast<Texture*>(base)->LockRect(0, locked, nullptr, 0);
        for (int row = 0; row < rows; ++row)
        {
            // Rows lie `pitch` bytes apart, which may be more than `rowBytes`. Stepping by the
            // pitch and copying only `rowBytes` keeps any padding out of the result.
            const uint8_t* from = static_cast<const uint8_t*>(locked.bits) + row * locked.pitch;
            bytes.insert(bytes.end(), from, from + rowBytes);
        }
        return bytes;
    }
};

TEST_F(TexturesD3D9Test, StoredFormatOfEachEngineFormat)
{
    GraphicsCapsD3D9& d3d = gGraphicsCaps.d3d;
    struct Case
    {
        const char* name;
        TextureFormat format;
        bool hasA8, hasA8L8, s3tc, usage;
        uint32_t stored;
    };
    // Alpha8 tries A8, then A8L8, then the 32-bit fallback. The two RGB565 rows differ only in
    // `usage`, which alone turns R5G6B5 into A8R8G8B8.
    const Case cases[] = {
        {"Alpha8 as A8", kTexFormatAlpha8, true, true, true, false, kFmtA8},
        {"Alpha8 as A8L8", kTexFormatAlpha8, false, true, true, false, kFmtA8L8},
        {"Alpha8 falls back", kTexFormatAlpha8, false, false, true, false, kFmtA8R8G8B8},
        {"DXT5 as DXT5", kTexFormatDXT5, true, true, true, false, kFmtDXT5},
        {"DXT5 without S3TC falls back", kTexFormatDXT5, true, true, false, false, kFmtA8R8G8B8},
        {"ETC as X8R8G8B8", kTexFormatETC_RGB4, true, true, true, false, kFmtX8R8G8B8},
        {"RGB565", kTexFormatRGB565, true, true, true, false, kFmtR5G6B5},
        {"a usage mode stores the fallback", kTexFormatRGB565, true, true, true, true, kFmtA8R8G8B8},
    };
    for (const Case& test : cases)
    {
        // A8 support is held in two caps fields, which are set together so that they cannot
        // disagree. Every case writes all the caps it depends on, as the values of the case before
        // are still there.
        d3d.hasFormatA8 = test.hasA8;
        d3d.hasTextureFormat[kTexFormatAlpha8] = test.hasA8;
        d3d.hasFormatA8L8 = test.hasA8L8;
        gGraphicsCaps.hasS3TCCompression = test.s3tc;
        EXPECT_EQ(test.stored, TexturesD3D9::GetFormatEntry(test.format, test.usage).d3dFormat) << test.name;
    }
}

TEST_F(TexturesD3D9Test, UploadWritesThePixelsThroughThePitch)
{
    // ARGB32 bytes A, R, G, B become B, G, R, A in A8R8G8B8.
    const uint8_t pixels[2 * 2 * 4] = {0xFF, 1, 2, 3, 0x80, 4, 5, 6, 0x40, 7, 8, 9, 0x20, 10, 11, 12};
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 2, 2, kTexFormatARGB32, 1, 0, 0, 0);
    // The two rows of 8 bytes come back joined without padding. The different alpha values would
    // show a channel mixed up with its neighbour.
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 0xFF, 6, 5, 4, 0x80, 9, 8, 7, 0x40, 12, 11, 10, 0x20}),
              ReadLevel0(texture, 2, 8));
    EXPECT_TRUE(m_Recorder.AreGuardsIntact());
}

TEST_F(TexturesD3D9Test, LuminanceSixteenAsL8KeepsTheHighByte)
{
    // With L16 off and L8 on, the 16-bit source has to be narrowed to one byte per pixel.
    gGraphicsCaps.d3d.hasFormatL16 = false;
    gGraphicsCaps.d3d.hasFormatL8 = true;
    // The last two values tell taking the high byte from rounding: 0x00FF must give 0x00 where
    // scaling to the nearest would give 0x01, and 0xFF00 must give 0xFF where it would give 0xFE.
    const uint16_t pixels[4] = {0x1234, 0xABCD, 0x00FF, 0xFF00};
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, reinterpret_cast<const uint8_t*>(pixels), 2, 2, kTexFormatAlphaLum16,
                              1, 0, 0, 0);
    EXPECT_EQ(1, m_Recorder.CountCalls("CreateTexture(2,2,1,0x0,50,1)"));
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0xAB, 0x00, 0xFF}), ReadLevel0(texture, 2, 2));
}

TEST_F(TexturesD3D9Test, SamplerSettings)
{
    // The contents play no part here; the texture only has to exist so that it can be bound.
    const uint8_t pixels[4 * 4 * 4] = {};
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    struct Case
    {
        const char* name;
        TextureDimension dimension;
        int filter;
        int aniso;
        bool mips;
        std::vector<std::string> samplers; // min, mag, mip, anisotropy
    };
    // The first case asks for anisotropy 16 and gets 8, with the anisotropic filter on
    // minification only. Filter 2 gives a linear mip filter only when there are mips. The 3D case
    // drops its anisotropy of 16 to 1 and keeps point filtering.
    const Case cases[] = {
        {"anisotropy 16 on an 8 card",
         kTexDim2D,
         1,
         16,
         true,
         {"SetSamplerState(0,6,3)", "SetSamplerState(0,5,2)", "SetSamplerState(0,7,1)", "SetSamplerState(0,10,8)"}},
        {"trilinear without mips",
         kTexDim2D,
         2,
         1,
         false,
         {"SetSamplerState(0,6,2)", "SetSamplerState(0,5,2)", "SetSamplerState(0,7,1)", "SetSamplerState(0,10,1)"}},
        {"trilinear",
         kTexDim2D,
         2,
         1,
         true,
         {"SetSamplerState(0,6,2)", "SetSamplerState(0,5,2)", "SetSamplerState(0,7,2)", "SetSamplerState(0,10,1)"}},
        {"3D never anisotropic",
         kTexDim3D,
         0,
         16,
         true,
         {"SetSamplerState(0,6,1)", "SetSamplerState(0,5,1)", "SetSamplerState(0,7,1)", "SetSamplerState(0,10,1)"}},
    };
    for (const Case& test : cases)
    {
        // One 2D texture serves all cases. Only the dimension given here changes, so the 3D case
        // checks how the settings are chosen, not a volume texture.
        m_Device->SetTextureParams(texture, test.dimension, test.filter, 0, test.aniso, test.mips);
        // Emptying the unit makes the bind below start from the same state in each case. The calls
        // are cleared after it, so that only those of the bind are compared.
        m_Device->DisableTextureUnit(0);
        m_Recorder.ClearCalls();
        m_Device->SetTexture(0, texture, kTexDim2D);
        // The whole list is compared in order, so a missing, repeated or reordered sampler call
        // fails too.
        EXPECT_EQ(test.samplers,
                  Calls({"SetSamplerState(0,6", "SetSamplerState(0,5", "SetSamplerState(0,7", "SetSamplerState(0,10"}))
            << test.name;
    }
}

TEST_F(TexturesD3D9Test, DXTCubeMapWithoutCompressionIsDecodedIntoTheFallbackFormat)
{
    gGraphicsCaps.hasS3TCCompression = false;
    // One solid red DXT1 block per face: colours 0xF800 and 0xF800, every index 0.
    std::vector<uint8_t> faces;
    // A DXT1 block is 8 bytes for 4 x 4 pixels, so one block fills a face. The colours are
    // little-endian: 0x00, 0xF8 is 0xF800, full red in 5-6-5.
    for (int face = 0; face < 6; ++face)
        faces.insert(faces.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTextureCube(texture, faces.data(), 8, 4, kTexFormatDXT1, 1, 0);
    EXPECT_EQ(1, m_Recorder.CountCalls("CreateCubeTexture(4,1,0x0,21,1)"));
    const std::vector<uint8_t> row = ReadLevel0(texture, 1, 16);
    // Opaque red is stored as B, G, R, A = 0, 0, 0xFF, 0xFF, and four such pixels make the 16
    // bytes of the row.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}), row);
    EXPECT_TRUE(m_Recorder.AreGuardsIntact());
}
TEST_F(TexturesD3D9Test, UploadOfAnotherSizeMakesTheTextureAnew)
{
    // Sized for the largest upload, 8 x 8 pixels of 4 bytes; the 4 x 4 uploads read only the first
    // 64 bytes.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x7F);
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), 8, 8, kTexFormatARGB32, 1, 0, 0, 0);
    // Three uploads make two textures, as the second one finds a texture of its own size.
    EXPECT_EQ((std::vector<std::string>{"CreateTexture(4,4,1,0x0,21,1)", "CreateTexture(8,8,1,0x0,21,1)"}),
              Calls({"CreateTexture"}))
        << "the same size reuses the texture; a larger one never writes past the old levels";
    EXPECT_EQ(std::vector<uint8_t>(8 * 32, 0x7F), ReadLevel0(texture, 8, 32));
    EXPECT_TRUE(m_Recorder.AreGuardsIntact());
}

TEST_F(TexturesD3D9Test, CompressedLevelShrunkByTheLimitsIsDecodedAndScaled)
{
    gGraphicsCaps.hasS3TCCompression = true;
    // The limit is lowered after the device was made and must still hold for the next upload.
    gGraphicsCaps.maxTextureSize = 4;
    // Four solid red DXT1 blocks: an 8 x 8 level that the size limit brings down to 4 x 4.
    std::vector<uint8_t> blocks;
    // An 8 x 8 level is 2 x 2 blocks, 32 bytes in all.
    for (int block = 0; block < 4; ++block)
        blocks.insert(blocks.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, blocks.data(), 8, 8, kTexFormatDXT1, 1, 0, 0, 0);
    // DXT1 is supported here, yet the texture is created in the same format as the uncompressed
    // ones, because the blocks are decoded before they are scaled.
    EXPECT_EQ((std::vector<std::string>{"CreateTexture(4,4,1,0x0,21,1)"}), Calls({"CreateTexture"}));
    const std::vector<uint8_t> row = ReadLevel0(texture, 1, 16);
    // All source pixels are the same red, so the expected row does not depend on how the scaling
    // weighs them.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}), row);
}
} // namespace
