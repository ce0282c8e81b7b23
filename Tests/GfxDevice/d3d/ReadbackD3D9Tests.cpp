// Read-back on Direct3D 9: screenshots and images from 8888, 565 and 1555 targets, and through the
// resolve of a multisampled back buffer; render targets and their refusals.

#include <cstring>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Runtime/Graphics/Image.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace D3D9;

namespace
{
// Writes known pixels into a render target's memory, reads them back through the device, and
// compares the bytes. FillTarget writes to the back buffer until UseRenderTexture has set
// m_Target, so a test that goes on to another target must unset and destroy the old surfaces and
// clear that pointer. Rows are written top first, while read-back coordinates and results start at
// the bottom. The last test covers the render surfaces themselves: creation, activation, refusal
// and destruction, checked through return values, recorded calls and log messages.
class ReadbackD3D9Test : public D3D9DeviceTest
{
protected:
    // Writes the rows (top row first) into the current render target.
    void FillTarget(const std::vector<std::vector<uint8_t>>& rows)
    {
        Surface* target = m_Recorder.GetBackBuffer();
        if (m_Target != nullptr)
            target = m_Target;
        LockedRect locked;
        ASSERT_TRUE(Succeeded(target->LockRect(locked, nullptr, 0)));
        // Copies row by row because the distance between rows is the locked pitch, which may be
        // larger than the bytes in one row.
        for (size_t row = 0; row < rows.size(); ++row)
            memcpy(static_cast<uint8_t*>(locked.bits) + row * locked.pitch, rows[row].data(), rows[row].size());
        target->UnlockRect();
    }
    // Renders into a 4 × 2 render texture of the format from now on.
    void UseRenderTexture(RenderTextureFormat format)
    {
        // Declares the format supported, so that the test does not depend on what the device
        // reported when it was created.
        gGraphicsCaps.supportsRenderTextureFormat[format] = true;
        int size = 0;
        const TextureID id = m_Device->CreateTextureID();
        m_Color = m_Device->CreateRenderColorSurface(id, 4, 2, format, true, false, false, size);
        m_Depth = m_Device->CreateRenderDepthSurface(0, 4, 2, kDepthFormat16, true, false, size);
        ASSERT_TRUE(m_Device->SetRenderTargets(m_Color, m_Depth, 0));
        Texture* texture = static_cast<Texture*>(m_Device->GetTextures().GetTexture(id));
        ASSERT_NE(nullptr, texture);
        // GetSurfaceLevel adds a reference, which is given back at once. The pointer is then
        // borrowed and valid just as long as the colour surface exists.
        texture->GetSurfaceLevel(0, &m_Target);
        m_Target->Release(); // the texture keeps it alive
    }
    Surface* m_Target = nullptr;
    RenderSurfaceHandle m_Color;
    RenderSurfaceHandle m_Depth;
};

TEST_F(ReadbackD3D9Test, ScreenshotOf8888TargetBottomRowFirst)
{
    ASSERT_TRUE(CreateDevice(2, 2));
    // B, G, R, A per pixel; top row (1, 2), bottom row (3, 4).
    FillTarget({{1, 0, 0, 10, 2, 0, 0, 20}, {3, 0, 0, 30, 4, 0, 0, 40}});
    uint8_t rgba[2 * 2 * 4] = {};
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 2, 2, rgba));
    // Memory holds blue first, so the bottom-left pixel {3, 0, 0, 30} comes out as {0, 0, 3, 30}:
    // red and blue change places and alpha stays last.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 3, 30, 0, 0, 4, 40, 0, 0, 1, 10, 0, 0, 2, 20}),
              std::vector<uint8_t>(rgba, rgba + 16));
    uint8_t one[4] = {};
    ASSERT_TRUE(m_Device->CaptureScreenshot(1, 1, 1, 1, one));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 2, 20}), std::vector<uint8_t>(one, one + 4)) << "bottom counts from below";
}

TEST_F(ReadbackD3D9Test, SixteenBitTargetsWidenTheirChannels)
{
    ASSERT_TRUE(CreateDevice(8, 8));
    struct Case
    {
        RenderTextureFormat format;
        uint16_t pixel;
        std::vector<uint8_t> rgba;
    };
    // Five-bit channels are shifted up by three: 31 becomes 31 * 8 = 0xF8, not 0xFF. A set alpha
    // bit becomes 0x80, and 565, which has no alpha, reads as opaque 0xFF.
    const Case cases[] = {
        {kRTFormatRGB565, 0xF81F, {0xF8, 0x00, 0xF8, 0xFF}},
        {kRTFormatARGB1555, 0xFC00, {0xF8, 0x00, 0x00, 0x80}},
        {kRTFormatARGB1555, 0x03E0, {0x00, 0xF8, 0x00, 0x00}},
    };
    for (const Case& test : cases)
    {
        UseRenderTexture(test.format);
        uint8_t row[8];
        // The four pixels are alike, and so are both rows, so this test is about channel
        // conversion and not about orientation.
        for (int x = 0; x < 4; ++x)
            memcpy(row + x * 2, &test.pixel, 2);
        FillTarget({std::vector<uint8_t>(row, row + 8), std::vector<uint8_t>(row, row + 8)});
        uint8_t rgba[4] = {};
        ASSERT_TRUE(m_Device->CaptureScreenshot(3, 1, 1, 1, rgba));
        EXPECT_EQ(test.rgba, std::vector<uint8_t>(rgba, rgba + 4)) << test.format << " " << test.pixel;

        Image image(1, 1, kTexFormatARGB32);
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, 1, 1, 0, 0));
        const uint8_t* argb = image.GetImageData();
        // This image format stores alpha first, so the expected screenshot bytes are reordered
        // from RGBA to ARGB.
        EXPECT_EQ((std::vector<uint8_t>{test.rgba[3], test.rgba[0], test.rgba[1], test.rgba[2]}),
                  std::vector<uint8_t>(argb, argb + 4));
        // The targets are made inactive before they are destroyed, since destroying an active one
        // logs a warning and switches to the main context.
        m_Device->SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), 0);
        m_Device->DestroyRenderSurface(m_Color, 0);
        m_Device->DestroyRenderSurface(m_Depth, 0);
        // The surface went away with its texture; a pointer left here would send a later
        // FillTarget into freed memory.
        m_Target = nullptr;
    }
}

TEST_F(ReadbackD3D9Test, MultisampledBackBufferIsResolvedFirst)
{
    ASSERT_TRUE(CreateDevice(2, 2, false, 4));
    FillTarget({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}});
    uint8_t rgba[16] = {};
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 2, 2, rgba));
    // The copy is a plain 2 x 2 target without multisampling, filled by one StretchRect and then
    // read in place of the back buffer.
    EXPECT_EQ(1, m_Recorder.CountCalls("CreateRenderTarget(2,2,21,0,0,0)"));
    EXPECT_EQ(1, m_Recorder.CountCalls("StretchRect("));
    EXPECT_EQ((std::vector<uint8_t>{11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}),
              std::vector<uint8_t>(rgba, rgba + 16));
    // Two surfaces belong to the device itself, so the temporary target must have been released by
    // the time the screenshot returns.
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("surf") - 2) << "only the back buffer and the depth surface remain";
}

TEST_F(ReadbackD3D9Test, ReadbackPastTheEdgeIsRefused)
{
    ASSERT_TRUE(CreateDevice(4, 4));
    LogCapture log;
    Image image(4, 4, kTexFormatRGB24);
    // Columns 2 to 4 are asked for in a target whose last column is 3.
    EXPECT_FALSE(m_Device->ReadbackImage(image, 2, 0, 3, 1, 0, 0));
    // A rectangle inside the target but reaching past the image's edge would write outside it.
    EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 2, 2, 3, 3));
    EXPECT_EQ(2, log.CountOf("Trying to read pixel out of bounds"));
    // The same rectangle placed at (2, 2) ends exactly at the image's edge, 2 + 2 = 4, which is
    // still allowed.
    EXPECT_TRUE(m_Device->ReadbackImage(image, 0, 0, 2, 2, 2, 2));
}

TEST_F(ReadbackD3D9Test, RenderTargets)
{
    ASSERT_TRUE(CreateDevice());
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB4444] = true;
    int size = 0;
    m_Recorder.ClearCalls();
    RenderSurfaceHandle color = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16,
                                                                   kRTFormatARGB4444, true, false, false, size);
    EXPECT_EQ((std::vector<std::string>{"CreateTexture(16,16,1,0x1,21,0)"}), Calls({"CreateTexture"}))
        << "format 5 is stored as A8R8G8B8";
    // A texture ID of 0 asks for a depth surface that is not a texture. That needs no special
    // format, unlike the depth texture further down.
    RenderSurfaceHandle depth = m_Device->CreateRenderDepthSurface(0, 16, 16, kDepthFormat24, true, false, size);
    ASSERT_TRUE(m_Device->SetRenderTargets(color, depth, 0));
    m_Recorder.ClearCalls();
    // False here means that nothing changed, not that something failed; the log has to be empty as
    // well.
    EXPECT_FALSE(m_Device->SetRenderTargets(color, depth, 0));
    EXPECT_TRUE(Calls().empty()) << "the same targets again make no call";

    // A refused render target keeps the targets that are active.
    RenderSurfaceHandle other = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, kRTFormatARGB32,
                                                                   true, false, false, size);
    // One failure is scripted, so the first attempt with the new target is refused and the same
    // request succeeds later, once the old target has been seen to be still active.
    m_Recorder.ScriptResults("SetRenderTarget", {kErrInvalidCall});
    {
        LogCapture log;
        EXPECT_FALSE(m_Device->SetRenderTargets(other, depth, 0));
        EXPECT_EQ(1, log.CountOf("RenderTexture error: failed to set render target [invalid call]"));
    }
    EXPECT_EQ(color, m_Device->GetActiveRenderColorSurface());
    EXPECT_TRUE(m_Device->SetRenderTargets(other, depth, 0));

    gGraphicsCaps.d3d.hasINTZ = false;
    gGraphicsCaps.d3d.hasDF16 = false;
    {
        LogCapture log;
        // With a real texture ID the depth has to be readable as a texture. Both formats for that
        // were switched off above, so creation fails and returns an invalid handle.
        EXPECT_FALSE(
            m_Device->CreateRenderDepthSurface(m_Device->CreateTextureID(), 16, 16, kDepthFormat24, true, false, size)
                .IsValid());
        EXPECT_EQ(1, log.CountOf("RenderTexture creation error: CreateTexture failed [invalid call]"));
    }
    m_Device->DestroyRenderSurface(color, 0);
    {
        LogCapture log;
        // This surface became active in the successful call above, so destroying it has to warn.
        // The first colour surface had already been replaced by then.
        m_Device->DestroyRenderSurface(other, 0);
        EXPECT_EQ(1,
                  log.CountOf("RenderTexture warning: Destroying active render texture. Switching to main context."));
    }
    m_Device->DestroyRenderSurface(depth, 0);
}
} // namespace
