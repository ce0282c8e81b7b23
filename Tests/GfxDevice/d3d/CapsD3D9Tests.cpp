// The Direct3D 9 caps: identification, the feature flags and formats derived from the adapter's
// answers, and the vendor workaround table with the video-memory floors.

#include <cstring>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9Types.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/CapsD3D9.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

using namespace D3D9;

namespace
{
// Each call to Fill runs a whole load, fill and unload, so a test may change the adapter's script
// between calls and see the new answers in the next record.
class CapsD3D9Test : public D3D9DeviceTest
{
protected:
    // Loads the scripted adapter and fills a fresh caps record; answers the console.
    std::string Fill(GraphicsCaps& caps, uint32_t deviceType = kDeviceHAL)
    {
        // An ASSERT inside the lambda leaves only the lambda. After a failed load the fill and the
        // unload are skipped, the failure is recorded, and the test goes on with a record that was
        // not filled.
        return gfxdevicetest::CaptureConsole(
            [&]
            {
                ASSERT_TRUE(LoadD3D9(deviceType));
                // The caps are read from the loaded adapter, so the fill has to stand between the
                // load and the unload.
                FillGraphicsCapsD3D9(caps);
                UnloadD3D9();
            });
    }
};

TEST_F(CapsD3D9Test, SummaryNamesTheAdapterAndItsFeatures)
{
    GraphicsCaps caps;
    const std::string console = Fill(caps);
    // Comparing find with 0 demands that the output starts with this text. Whatever follows
    // DepthRT=1 is left open.
    EXPECT_EQ(0u, console.find("Direct3D:\n    Version:  Direct3D 9.0c [recorded.dll 0.0.0.0]\n"
                               "    Renderer: Recorded Adapter\n    Vendor:   Unknown (ID=1234)\n"
                               "    VRAM:     256 MB\n    Caps:     Shader=20 DepthRT=1"))
        << console;
    EXPECT_EQ(20, caps.shaderCaps);
    EXPECT_EQ(8, caps.maxTexUnits);
    EXPECT_EQ(16, caps.maxTexImageUnits);
    EXPECT_EQ(8, caps.maxAnisoLevel);
    EXPECT_TRUE(caps.hasRenderToTexture);
    EXPECT_TRUE(caps.d3d.fixedFunctionByVertexShaders);
    // The script refuses no format here, so the first choice, ARGB32, is reported as 5.
    EXPECT_EQ(5, caps.d3d.fallbackTextureFormat);
}

// 32-bit indices are drawn only by an adapter whose largest vertex index passes 16 bits.
TEST_F(CapsD3D9Test, ThirtyTwoBitIndicesFollowTheLargestVertexIndex)
{
    // The two values sit on either side of the limit: 0xFFFF still fits in 16 bits and must give
    // false, while 0x10000 is the first that does not.
    for (uint32_t maxVertexIndex : {0xFFFFu, 0x10000u})
    {
        m_Recorder.GetScript().caps.maxVertexIndex = maxVertexIndex;
        GraphicsCaps caps;
        Fill(caps);
        EXPECT_EQ(maxVertexIndex > 0xFFFFu, caps.has32BitIndices) << maxVertexIndex;
    }
}

TEST_F(CapsD3D9Test, ReferenceDeviceIsNamedAndGets128MB)
{
    GraphicsCaps caps;
    // The same adapter reports 256 MB as a HAL device in the summary test. The reference type
    // replaces that by a fixed 128 and puts "REF on" before the name.
    Fill(caps, kDeviceREF);
    EXPECT_EQ("REF on Recorded Adapter", caps.rendererString);
    EXPECT_EQ(128.0f, caps.videoMemoryMB);
}

TEST_F(CapsD3D9Test, FallbackTextureFormatIsARGB32ThenARGB4444ThenRGB565)
{
    struct Case
    {
        std::set<uint32_t> refused;
        int fallback;
    };
    // Each row refuses one more format than the row before: nothing refused gives 5, without
    // A8R8G8B8 it is 2, and without A4R4G4B4 as well it is 7.
    const Case cases[] = {{{}, 5}, {{kFmtA8R8G8B8}, 2}, {{kFmtA8R8G8B8, kFmtA4R4G4B4}, 7}};
    for (const Case& test : cases)
    {
        // The script outlives the loop pass, so it is emptied first and each row is judged by its
        // own refusals alone.
        m_Recorder.GetScript().refusedFormats.clear();
        for (uint32_t format : test.refused)
            m_Recorder.GetScript().refusedFormats.insert({0, kResourceTexture, format});
        GraphicsCaps caps;
        Fill(caps);
        EXPECT_EQ(test.fallback, caps.d3d.fallbackTextureFormat);
    }
}

TEST(D3D9VendorWorkarounds, VendorRows)
{
    struct Case
    {
        const char* name;
        int vendor;
        uint32_t pixelShader;
        uint32_t driverHigh, driverLow;
        int videoMemory;
        const char* console;
    };
    // Driver versions are packed as two 16-bit halves per word: 6 and 14 make 0x0006000E, and (10
    // << 16) | 9147 makes 0x000A23BB.
    const uint32_t v6_14 = (6u << 16) | 14;
    // Rows come in contrasting sets. Drivers 9147 and 9148 differ only in the antialiasing line,
    // which fixes the limit between them. The ps3 row keeps driver 9147 and prints nothing, so the
    // pre-GeForce6 rules need the lower shader version too.
    const Case cases[] = {
        {"NVIDIA ps2 driver 9147", 0x10DE, 0x0200, v6_14, (10u << 16) | 9147, 256,
         "D3D: disabling render to cubemap on pre-GeForce6\nD3D: disabling shadows on pre-GeForce6\n"
         "D3D: disabling fullscreen AA (buggy pre-GeForce6 driver)\n"},
        {"NVIDIA ps2 driver 9148", 0x10DE, 0x0200, v6_14, (10u << 16) | 9148, 256,
         "D3D: disabling render to cubemap on pre-GeForce6\nD3D: disabling shadows on pre-GeForce6\n"},
        {"NVIDIA ps3", 0x10DE, 0x0300, v6_14, (10u << 16) | 9147, 256, ""},
        {"Intel ps2 keeps its size, 32 MB floor", 0x8086, 0x0200, v6_14, 0, 16,
         "D3D: VRAM amount suspiciously low (less than 32MB for PS2.0 card)\n"},
        {"Intel without ps2", 0x8086, 0x0101, v6_14, (10u << 16) | 3000, 64,
         "D3D: forcing max. texture size of 1024 on old Intel cards\n"
         "D3D: forcing max. render texture size of 512 on buggy Intel driver\n"},
        {"SiS loses ps2 and gets the 16 MB rule", 0x1039, 0x0200, v6_14, 0, 16,
         "D3D: disabling ps2.0 due to SiS bugs\n"
         "D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n"},
        {"S3 with two units", 0x5333, 0x0200, v6_14, 0, 64, "D3D: disable render textures on old S3 card\n"},
        {"4 MB card raised to 8 and treated as 16", 0x1234, 0x0101, v6_14, 0, 4,
         "D3D: VRAM amount suspiciously low (less than 8MB)\n"
         "D3D: forcing max. texture size of 1024, turning off render textures (16MB card)\n"},
        {"32 MB card without ps2", 0x1234, 0x0101, v6_14, 0, 32,
         "D3D: forcing max. texture size of 1024 and RT size of 512 (32MB card)\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        GraphicsCaps caps;
        // A Direct3D pixel shader version carries 0xFFFF in its upper half, so 0x0200 becomes
        // 0xFFFF0200.
        caps.d3d.caps.pixelShaderVersion = 0xFFFF0000 | test.pixelShader;
        // The workarounds get a record that is already filled, so the flags must agree with the
        // version: 0x0101 sets only hasPixelShaders, 0x0200 sets hasFragmentPrograms as well.
        caps.d3d.hasPixelShaders = test.pixelShader >= 0x0101;
        caps.hasFragmentPrograms = test.pixelShader >= 0x0200;
        caps.maxTextureSize = 4096;
        caps.maxRenderTextureSize = 4096;
        caps.maxTexUnits = test.vendor == 0x5333 ? 2 : 8;
        caps.hasRenderToTexture = true;
        caps.hasMultiSample = true;
        caps.videoMemoryMB = static_cast<float>(test.videoMemory);
        const std::string console =
            gfxdevicetest::CaptureConsole([&] { ApplyD3D9VendorWorkarounds(caps, test.vendor, test.driverHigh, test.driverLow); });
        EXPECT_EQ(test.console, console);
        // The 16 MB are raised to the 32 MB floor of ps2.0 cards, yet the texture size stays 4096.
        // The last row, also at 32 MB but without ps2, is cut to 1024.
        if (test.vendor == 0x8086 && test.pixelShader == 0x0200)
        {
            EXPECT_EQ(4096, caps.maxTextureSize);
            EXPECT_EQ(32.0f, caps.videoMemoryMB);
        }
        // Losing ps2.0 comes first and decides the rest: the 32 MB floor no longer applies, so the
        // card stays at 16 MB and loses its render textures.
        if (test.vendor == 0x1039)
        {
            EXPECT_FALSE(caps.hasFragmentPrograms);
            EXPECT_FALSE(caps.hasRenderToTexture);
        }
        // The floor lifts 4 MB to 8, which is still small enough for the 16 MB rule. That rule
        // then cuts 4096 to 1024.
        if (test.videoMemory == 4)
        {
            EXPECT_EQ(8.0f, caps.videoMemoryMB);
            EXPECT_FALSE(caps.hasMultiSample);
            EXPECT_EQ(1024, caps.maxTextureSize);
        }
    }
}
} // namespace
