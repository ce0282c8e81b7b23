/*
 * Keeps one output path between a script's request and the frame step that serves it. A request
 * stores the path and hooks the capture step into the player loop's table; that step takes the
 * path, reads the window into an RGBA image, drops the alpha and saves a PNG. The path is shared
 * without a lock, so requests and capture must run on the same thread.
 */
#include "Runtime/Misc/CaptureScreenshot.h"

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageConversion.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Empty means that no request is waiting.
std::string s_PendingScreenshot;

struct RenderWindow
{
    int x;
    int y;
    int width;
    int height;
};

// The render manager's window rectangle. Without a render manager, or while its rectangle has no
// area, the device's back buffer. False when there is nothing to read from.
bool GetRenderWindow(const GfxDevice& device, RenderWindow& window)
{
    // Zeroed first, so a missing or failing callback leads to the back buffer below.
    window = RenderWindow{0, 0, 0, 0};
    Rectf rect;
    bool (*getRenderWindowRect)(Rectf&) = GetPlayerLoopServices().getRenderWindowRect;
    if (getRenderWindowRect != nullptr && getRenderWindowRect(rect))
    {
        // The casts drop fractions: a width of 0.5 becomes 0 and selects the back buffer.
        window.x = static_cast<int>(rect.x);
        window.y = static_cast<int>(rect.y);
        window.width = static_cast<int>(rect.width);
        window.height = static_cast<int>(rect.height);
    }
    if (window.width <= 0 || window.height <= 0)
    {
        const GfxMemoryStats& backBuffer = device.GetFrameStats().GetMemory();
        window = RenderWindow{0, 0, backBuffer.backBufferWidth, backBuffer.backBufferHeight};
    }
    return window.width > 0 && window.height > 0;
}

bool ReadRenderWindow(Image& image)
{
    GfxDevice* device = GetGfxDevicePointer();
    RenderWindow window;
    // The order matters: the window sizes the image, whose memory must exist before the device
    // fills it.
    return device != nullptr && GetRenderWindow(*device, window) &&
           image.AllocateImage(window.width, window.height, kTexFormatRGBA32) &&
           device->CaptureScreenshot(window.x, window.y, window.width, window.height, image.GetImageData());
}
} // namespace

void RequestScreenshot(const std::string& fileName)
{
    s_PendingScreenshot = MakeAbsolutePath(fileName);
    // Nothing here unhooks the step, so it also has to cope with frames without a request.
    GetPlayerLoopServices().captureScreenshotIfPending = &CaptureScreenshotIfPending;
}

const std::string& GetPendingScreenshot()
{
    return s_PendingScreenshot;
}

std::string TakePendingScreenshot()
{
    std::string path;
    path.swap(s_PendingScreenshot);
    return path;
}

void CaptureScreenshotIfPending()
{
    if (s_PendingScreenshot.empty())
        return;
    // Taken before the read-back, so a failed capture is not retried every frame.
    const std::string path = TakePendingScreenshot();

    Image image;
    if (!ReadRenderWindow(image))
    {
        ErrorString("Failed to capture screen shot");
        return;
    }
    // The file has no alpha: the window's alpha is whatever blending left behind.
    if (!image.ReformatImage(image.GetWidth(), image.GetHeight(), kTexFormatRGB24) || !SaveImageAsPNG(image, path))
        ErrorString("Failed to store screen shot");
}
