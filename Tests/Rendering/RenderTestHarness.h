#pragma once

// Renders through the real OpenGL device on Mesa's software rasteriser, headless, and compares
// the frame with a picture the test computes. The harness makes the device as the player does
// (CreateGfxDeviceGL: master context, entry points, caps), adds a headless window context of the
// requested size (an EGL pbuffer), and sets a pixel projection: x and y are pixels of the frame
// with (0, 0) at the bottom-left corner, and z is the eye-space depth (the camera looks down −z,
// so what is drawn at z = −d lies d units in front of it; −100 < z < 100).
//
// Pictures are RGBA32, row 0 at the bottom, as CaptureScreenshot reads them. Shapes should sit on
// pixel edges (integer coordinates) so that every pixel is either inside or outside.
//
// One harness at a time per process; main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Tests/TestSupport/ImageComparison.h"

class GfxDeviceGL;

// A picture a test builds to compare with.
class ExpectedPicture
{
public:
    ExpectedPicture(int width, int height, const float clearColor[4]);

    // Pixels x0 <= x < x1, y0 <= y < y1 get the colour (0..1, rounded to bytes).
    void FillRect(int x0, int y0, int x1, int y1, const float color[4]);
    void SetPixel(int x, int y, const float color[4]);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    const uint8_t* GetPixels() const { return m_Pixels.data(); }

private:
    int m_Width;
    int m_Height;
    std::vector<uint8_t> m_Pixels;
};

class RenderTestHarness
{
public:
    RenderTestHarness() = default;
    ~RenderTestHarness();
    RenderTestHarness(const RenderTestHarness&) = delete;
    RenderTestHarness& operator=(const RenderTestHarness&) = delete;

    // Forces the software rasteriser (before the process's first GL call), makes the device and a
    // headless frame of the size, and makes the device current (SetGfxDevice). False, with the
    // reason in GetError(), when any step fails.
    bool Create(int width, int height);
    const std::string& GetError() const { return m_Error; }

    GfxDeviceGL& GetDevice() { return *m_Device; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

    // The pixel projection, identity view and world, the whole frame as viewport, every state of
    // the device forgotten, and the fixed-function defaults tests start from: opaque writes, no
    // depth test, no culling, no lighting, no fog, no texture.
    void ResetState();

    // A quad over the rectangle at depth z in the current colour and state, facing the camera
    // (normal +z), with texture coordinates 0..1 across it.
    void DrawRect(float x0, float y0, float x1, float y1, const float color[4], float z = 0.0f);

    // The whole frame, read back through the device.
    std::vector<uint8_t> ReadFrame();

    // Compares the frame with the picture; on a mismatch the actual, expected and difference
    // pictures go to "RenderFailures/<caseName>" in the working folder.
    ImageComparison CompareFrame(const ExpectedPicture& expected, int tolerancePerChannel,
                                 const std::string& caseName);

private:
    void Destroy();

    GfxDeviceGL* m_Device = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    std::string m_Error;
};

// Colour bytes as the frame stores them: round(value * 255), clamped to 0..255.
uint8_t ColorToByte(float value);
