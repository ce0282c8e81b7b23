/*
 * Makes an OpenGL device with a headless frame, brings it to a known state, draws rectangles and
 * compares the result with a picture computed on the CPU. Create has to succeed before anything is
 * drawn or read, because the other steps use the device without checking for null. After that a
 * test draws, and CompareFrame reads the pixels back and passes them on beside those of an
 * ExpectedPicture. Both sides hold four bytes per pixel, row after row. Destroy undoes Create and
 * also cleans up when the window context cannot be made.
 */
#include "Tests/Rendering/RenderTestHarness.h"

#include <algorithm>
#include <cmath>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/TestSupport/SoftwareGL.h"

// The clamp comes before the cast, so values outside 0 to 1 cannot wrap round in a byte: 1.5 gives
// 255. Halves round away from zero, so 0.5 becomes 127.5 and then 128.
uint8_t ColorToByte(float value)
{
    const float scaled = std::round(std::min(std::max(value, 0.0f), 1.0f) * 255.0f);
    return static_cast<uint8_t>(scaled);
}

// ---- ExpectedPicture ----

ExpectedPicture::ExpectedPicture(int width, int height, const float clearColor[4])
    : m_Width(width), m_Height(height), m_Pixels(static_cast<size_t>(width) * height * 4)
{
    FillRect(0, 0, width, height, clearColor);
}

void ExpectedPicture::SetPixel(int x, int y, const float color[4])
{
    // Pixels outside the picture are ignored, so callers need not clip.
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    // In a picture 16 wide, pixel (2, 1) starts at byte (1 * 16 + 2) * 4 = 72.
    uint8_t* pixel = &m_Pixels[(static_cast<size_t>(y) * m_Width + x) * 4];
    for (int channel = 0; channel < 4; ++channel)
        pixel[channel] = ColorToByte(color[channel]);
}

// The upper edges are exclusive, so rectangles that share an edge neither overlap nor leave a gap.
// The loops are clipped to the picture, and an empty or reversed rectangle fills nothing.
void ExpectedPicture::FillRect(int x0, int y0, int x1, int y1, const float color[4])
{
    for (int y = std::max(y0, 0); y < std::min(y1, m_Height); ++y)
    {
        for (int x = std::max(x0, 0); x < std::min(x1, m_Width); ++x)
            SetPixel(x, y, color);
    }
}

// ---- RenderTestHarness ----

RenderTestHarness::~RenderTestHarness()
{
    Destroy();
}

bool RenderTestHarness::Create(int width, int height)
{
    // A harness that already has a device gives it up first, so Create can be called again with
    // another size.
    Destroy();
    // The rasteriser and the context backend are chosen before the device is made, since making it
    // already creates a context.
    UseSoftwareGL();
    SetGraphicsContextBackend(kGraphicsContextBackendEGL);

    GfxDevice* device = CreateGfxDeviceGL();
    if (device == nullptr)
    {
        m_Error = "the OpenGL device could not be made";
        return false;
    }
    // The pointer is stored before the window context is attempted, so that Destroy can free the
    // device if that step fails.
    m_Device = static_cast<GfxDeviceGL*>(device);
    SetGfxDevice(m_Device);

    if (!CreateWindowGraphicsContext(nullptr, width, height, 0, nullptr).IsValid())
    {
        m_Error = "no headless frame of that size";
        Destroy();
        return false;
    }
    // The size must be set before ResetState, which divides by it.
    m_Width = width;
    m_Height = height;
    // What the screen manager reports after a resolution change: the size read-backs check against.
    m_Device->SetBackBufferStats(width, height, 4, 4, 4, 0);
    ResetState();
    return true;
}

void RenderTestHarness::Destroy()
{
    // Without a device there is nothing to release, so the destructor may run after a failed
    // Create.
    if (m_Device == nullptr)
        return;
    // The window context is released while the device still exists.
    ReleaseWindowGraphicsContext();
    delete m_Device;
    m_Device = nullptr;
    SetGfxDevice(nullptr);
}

void RenderTestHarness::ResetState()
{
    GfxDeviceGL& device = *m_Device;
    // Comes first so that the settings below are not compared with remembered values and skipped
    // as unchanged.
    device.InvalidateState();

    // Orthographic over the frame's pixels, eye-space depth −100..100.
    Matrix4x4f projection;
    projection.SetIdentity();
    // Maps pixels to clip space: for a width of 16 the scale is 0.125, so x = 0 lands at -1 and x
    // = 16 at 2 - 1 = 1. Depth is scaled by -0.01, so z = -100 lands at 1.
    projection.Get(0, 0) = 2.0f / m_Width;
    projection.Get(1, 1) = 2.0f / m_Height;
    projection.Get(2, 2) = -0.01f;
    projection.Get(0, 3) = -1.0f;
    projection.Get(1, 3) = -1.0f;
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    device.SetViewport(0, 0, m_Width, m_Height);
    device.SetScissorEnabled(false);

    device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);
    GfxDepthState depth;
    depth.depthFunc = kFuncDisabled;
    depth.depthWrite = 0;
    device.SetDepthState(device.CreateDepthState(depth));
    device.SetStencilState(device.CreateStencilState(GfxStencilState()), 0);
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetNormalizationBackface(0, false);
    device.SetUserBackfaceMode(false);
    device.SetFFLighting(false, false, kColorMatDisabled);
    device.DisableLights(0);
    device.DisableFog();
    for (int unit = 0; unit < kMaxSupportedTextureUnits; ++unit)
        device.DisableTextureUnit(unit);
}

void RenderTestHarness::DrawRect(float x0, float y0, float x1, float y1, const float color[4], float z)
{
    GfxDeviceGL& device = *m_Device;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(color[0], color[1], color[2], color[3]);
    device.ImmediateNormal(0, 0, 1);
    // Each corner holds x, y, u, v. They run counter-clockwise, the opposite of the device's front
    // faces, so the rectangle relies on culling being off, as ResetState leaves it.
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const float* corner : corners)
    {
        device.ImmediateTexCoordAll(corner[2], corner[3], 0);
        device.ImmediateVertex(corner[0], corner[1], z);
    }
    device.ImmediateEnd();
}

std::vector<uint8_t> RenderTestHarness::ReadFrame()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(m_Width) * m_Height * 4);
    // Pending drawing is finished before the pixels are copied.
    m_Device->FinishRendering();
    m_Device->CaptureScreenshot(0, 0, m_Width, m_Height, pixels.data());
    return pixels;
}

// The picture must have the harness's size, because only the harness's width and height are passed
// to the comparison.
ImageComparison RenderTestHarness::CompareFrame(const ExpectedPicture& expected, int tolerancePerChannel,
                                                const std::string& caseName)
{
    const std::vector<uint8_t> actual = ReadFrame();
    return CompareImages(actual.data(), expected.GetPixels(), m_Width, m_Height, tolerancePerChannel,
                         "RenderFailures/" + caseName);
}
