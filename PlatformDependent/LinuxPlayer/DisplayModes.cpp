/*
 * Builds a list of display modes on first need and uses it to change resolution, either by
 * switching the display itself or by having Direct3D make its device for the window. Each switch
 * finds the closest mode, walks down the sorted list while modes are refused, falls back to a
 * window, and then places the window and records its size. Two flags, m_FullScreen and
 * m_SwitchedByDisplaySettings, remember whether the display was switched here and therefore has to
 * be restored here. Mode indexes are positions in the sorted list, so enumeration must come before
 * any search.
 */
#include "PlatformDependent/LinuxPlayer/DisplayModes.h"

#include <algorithm>
#include <cstdlib>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Smaller modes are of no use to a game and some drivers list them only for their console.
const int kMinimumModeWidth = 512;
const int kMinimumModeHeight = 384;
// Below this a mode has no usable colour depth.
const int kMinimumBitsPerPixel = 15;

// The order in which Direct3D 9's formats are asked for their modes.
const int32_t kD3D9ModeFormats[] = {kD3D9FormatX8R8G8B8, kD3D9FormatX1R5G5B5, kD3D9FormatR5G6B5,
                                    kD3D9FormatA2R10G10B10};

// Counts the storage of a pixel, unused bits included, so X1R5G5B5 gives 16 and not 15. A format
// outside the list gives 0.
int BitsPerPixelOfD3D9Format(int32_t format)
{
    switch (format)
    {
    case kD3D9FormatX8R8G8B8:
    case kD3D9FormatA2R10G10B10:
        return 32;
    case kD3D9FormatR5G6B5:
    case kD3D9FormatX1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// A refresh rate of 1 is how displays say "the hardware's default", which the player means by 0.
int32_t RefreshRateOf(const DisplaySetting& setting)
{
    return setting.refreshRate == 1 ? 0 : setting.refreshRate;
}

// A windowed size as large as the screens loses 5%, computed as it always was: the single-
// precision 0.95 (0.949999988) times the side, truncated, so 1920 gives 1823, not 1824.
int32_t ShrinkToFit(int32_t side)
{
    return static_cast<int32_t>(static_cast<double>(side) * static_cast<double>(0.95f));
}

bool IsCurrentDevice(GfxDeviceRenderer renderer)
{
    const GfxDevice* device = GetGfxDevicePointer();
    return device != nullptr && device->GetRenderer() == renderer;
}
} // namespace

// Reads the desktop before anything can switch it, so there is a setting to go back to. The
// display system is used at once and again when the destructor restores the mode, so it must not
// be null and must outlive this object.
DisplayModes::DisplayModes(DisplaySystem* displaySystem) : m_DisplaySystem(displaySystem)
{
    const ScreenRect virtualScreen = m_DisplaySystem->GetVirtualScreen();
    m_VirtualLeft = virtualScreen.left;
    m_VirtualTop = virtualScreen.top;
    m_VirtualWidth = virtualScreen.right - virtualScreen.left;
    m_VirtualHeight = virtualScreen.bottom - virtualScreen.top;
    ReadDesktopSetting();
}

DisplayModes::~DisplayModes()
{
    RestoreDisplayMode();
}

void DisplayModes::ReadDesktopSetting()
{
    // Read into a local first, so a failed query leaves the earlier desktop values in place.
    // m_DesktopSetting keeps the refresh rate exactly as reported, for restoring, while
    // m_DesktopRefreshRate has 1 turned into 0, for comparisons.
    DisplaySetting desktop;
    if (!m_DisplaySystem->GetCurrentDisplaySetting(desktop))
        return;
    m_DesktopSetting = desktop;
    m_DesktopWidth = desktop.width;
    m_DesktopHeight = desktop.height;
    m_DesktopRefreshRate = RefreshRateOf(desktop);
}

void DisplayModes::EnumerateModes()
{
    // The list is built once, from the source that fits the device current at the first call. A
    // Direct3D 9 device created after that call does not change it.
    if (m_Enumerated)
        return;
    if (IsCurrentDevice(kGfxRendererD3D9))
        EnumerateD3D9AdapterModes();
    else
        EnumerateDisplaySystemModes();

    // Landscape and square modes come first, each group ordered by width and then height:
    // 1080x1920, 1920x1080 and 800x600 become 800x600, 1920x1080, 1080x1920. The switch functions
    // rely on this when they step to a lower index to try a smaller mode.
    std::sort(m_Modes.begin(), m_Modes.end(), [](const Mode& a, const Mode& b) {
        const bool aLandscape = a.width >= a.height;
        const bool bLandscape = b.width >= b.height;
        if (aLandscape != bLandscape)
            return aLandscape;
        if (a.width != b.width)
            return a.width < b.width;
        return a.height < b.height;
    });

    PrintToConsole("desktop: %ix%i %iHz; virtual: %ix%i at %i,%i\n", m_DesktopWidth, m_DesktopHeight,
                   m_DesktopRefreshRate, m_VirtualWidth, m_VirtualHeight, m_VirtualLeft, m_VirtualTop);
    m_Enumerated = true;
}

void DisplayModes::EnumerateD3D9AdapterModes()
{
    const ScreenGraphicsServices& services = GetScreenGraphicsServices();
    if (services.getD3D9AdapterMode != nullptr)
    {
        for (int32_t format : kD3D9ModeFormats)
        {
            D3D9AdapterMode mode;
            for (int32_t index = 0; services.getD3D9AdapterMode(format, index, mode); ++index)
            {
                // Skips the mode but goes on with the index, since only a refused index ends the
                // list for a format.
                if (mode.width < kMinimumModeWidth || mode.height < kMinimumModeHeight)
                    continue;
                // A size found in several formats stays one entry that gathers all their rates; -1
                // means its aspect ratio is not supported.
                const int found = FindOrAddMode(mode.width, mode.height);
                if (found >= 0)
                    m_Modes[found].refreshRates.push_back({mode.refreshRate, BitsPerPixelOfD3D9Format(format)});
            }
        }
    }

    // The adapter's own word on the desktop; without one, what the display system said stays.
    int32_t desktopBits = m_DesktopSetting.bitsPerPixel;
    D3D9AdapterMode desktop;
    if (services.getD3D9AdapterDisplayMode != nullptr && services.getD3D9AdapterDisplayMode(desktop))
    {
        m_DesktopWidth = desktop.width;
        m_DesktopHeight = desktop.height;
        m_DesktopRefreshRate = desktop.refreshRate;
        desktopBits = BitsPerPixelOfD3D9Format(desktop.format);
    }
    // The desktop stands in when nothing was listed or everything was filtered out. It is added
    // without the aspect ratio check, so the list never ends up empty.
    if (m_Modes.empty())
        m_Modes.push_back({m_DesktopWidth, m_DesktopHeight, {{m_DesktopRefreshRate, desktopBits}}});
}

void DisplayModes::EnumerateDisplaySystemModes()
{
    DisplaySetting setting;
    for (int32_t index = 0; m_DisplaySystem->GetDisplaySetting(index, setting); ++index)
    {
        if (setting.width < kMinimumModeWidth || setting.height < kMinimumModeHeight ||
            setting.bitsPerPixel < kMinimumBitsPerPixel)
            continue;
        // A listed mode the display would refuse is of no use.
        if (!m_DisplaySystem->TestDisplaySetting(setting))
            continue;
        const int found = FindOrAddMode(setting.width, setting.height);
        if (found >= 0)
            m_Modes[found].refreshRates.push_back({RefreshRateOf(setting), setting.bitsPerPixel});
    }
    // As with Direct3D 9, one entry is guaranteed; its rate of 0 leaves the choice to the
    // hardware.
    if (m_Modes.empty())
    {
        int32_t width = 0;
        int32_t height = 0;
        m_DisplaySystem->GetPrimaryScreenSize(width, height);
        m_Modes.push_back({width, height, {{0, m_DisplaySystem->GetScreenBitsPerPixel()}}});
    }
    // Takes the desktop as it is now, which may differ from what the constructor read.
    ReadDesktopSetting();
}

// Returns the index of the size, adding it with no refresh rates if it is new, or -1 when the
// player settings reject its aspect ratio. Without player settings every ratio is accepted. The
// index holds only until the list is sorted.
int DisplayModes::FindOrAddMode(int width, int height)
{
    for (size_t i = 0; i < m_Modes.size(); ++i)
    {
        if (m_Modes[i].width == width && m_Modes[i].height == height)
            return static_cast<int>(i);
    }
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings != nullptr && !settings->IsSupportedAspectRatio(width, height))
        return -1;
    m_Modes.push_back({width, height, {}});
    return static_cast<int>(m_Modes.size() - 1);
}

int DisplayModes::FindClosestMode(int width, int height, bool fullScreen) const
{
    // 64 bits: a script may ask for any int, and the weights multiply the distance.
    const int64_t kWindowNotSmallerPenalty = 1048576;
    // Stays -1 only for an empty list.
    int best = -1;
    int64_t bestCost = 0;
    for (size_t i = 0; i < m_Modes.size(); ++i)
    {
        const Mode& mode = m_Modes[i];
        const int64_t distance = std::llabs(static_cast<int64_t>(width) - mode.width) +
                                 std::llabs(static_cast<int64_t>(height) - mode.height);
        int64_t cost;
        if (fullScreen)
        {
            // Modes beyond the desktop count eight times their distance. With a 1920x1080 desktop
            // and a request for 1600x900, 1280x720 costs 320 + 180 = 500, while 1920x1200 costs
            // (320 + 300) * 8 = 4960. An exact match still costs 0, however large it is.
            const bool fitsDesktop = mode.width <= m_DesktopWidth && mode.height <= m_DesktopHeight;
            cost = fitsDesktop ? distance : distance * 8;
        }
        else
        {
            // A window needs room for its frame.
            const bool smallerThanDesktop = mode.width < m_DesktopWidth && mode.height < m_DesktopHeight;
            // Added rather than multiplied, so even an exact match is penalised. For a 1920x1080
            // request on a desktop of that size, the desktop mode costs 1048576 and 1280x720 only
            // 640 + 360 = 1000.
            cost = smallerThanDesktop ? distance : distance + kWindowNotSmallerPenalty;
        }
        // Portrait modes lose to landscape ones at a similar distance, but one that matches at
        // cost 0 can still win.
        if (mode.height > mode.width)
            cost *= 16;
        // The strict comparison lets the earlier mode win a tie, which among landscape modes is
        // the narrower one.
        if (best == -1 || cost < bestCost)
        {
            best = static_cast<int>(i);
            bestCost = cost;
        }
    }
    return best;
}

// Returns a rate listed for the mode, or 0 for the hardware's default, which is also the answer
// for an index out of range.
int DisplayModes::PreferredRefreshRate(int index, int requestedRefreshRate) const
{
    if (index < 0 || index >= static_cast<int>(m_Modes.size()))
        return 0;
    const Mode& mode = m_Modes[index];
    // Only an exact match counts: a request for 60 where the mode lists 59 falls through to the
    // choice below.
    if (requestedRefreshRate != 0)
    {
        for (const RefreshRate& rate : mode.refreshRates)
        {
            if (rate.refreshRate == requestedRefreshRate)
                return requestedRefreshRate;
        }
    }
    // A mode larger than the desktop may be beyond what the monitor was set up for: its default.
    const int64_t modeArea = static_cast<int64_t>(mode.width) * mode.height;
    const int64_t desktopArea = static_cast<int64_t>(m_DesktopWidth) * m_DesktopHeight;
    if (modeArea > desktopArea || mode.refreshRates.empty())
        return 0;
    // Picks the highest listed rate that does not exceed the desktop's. With a desktop at 60 and
    // rates of 50, 59 and 75 the result is 59. When the desktop's rate is unknown (0) no rate
    // qualifies and the result stays 0.
    int best = 0;
    for (const RefreshRate& rate : mode.refreshRates)
    {
        if (rate.refreshRate != 0 && rate.refreshRate <= m_DesktopRefreshRate && rate.refreshRate > best)
            best = rate.refreshRate;
    }
    return best;
}

bool DisplayModes::SwitchDisplayMode(int index, int bitsPerPixel, int requestedRefreshRate)
{
    if (index < 0 || index >= static_cast<int>(m_Modes.size()) || m_Window == nullptr)
        return false;
    DisplaySetting setting;
    setting.width = m_Modes[index].width;
    setting.height = m_Modes[index].height;
    setting.bitsPerPixel = bitsPerPixel;
    setting.refreshRate = PreferredRefreshRate(index, requestedRefreshRate);
    // The flags are set only once the system has accepted the mode, so a refused attempt leaves
    // the recorded state as it was and the caller can try another index.
    if (!m_DisplaySystem->EnterFullScreenMode(m_Window, setting))
        return false;
    m_FullScreen = true;
    m_SwitchedByDisplaySettings = true;
    return true;
}

void DisplayModes::RestoreDisplayMode()
{
    // Undoes only what SwitchDisplayMode did. Full screen set up through Direct3D leaves
    // m_SwitchedByDisplaySettings false and is not touched here, and a second call does nothing.
    if (!m_FullScreen || !m_SwitchedByDisplaySettings)
        return;
    // The desktop's saved mode is applied only when the system agrees to leave the full-screen
    // mode cleanly; otherwise the mode it keeps for the display is as far as it goes.
    if (m_DisplaySystem->TestLeaveFullScreenMode())
        m_DisplaySystem->LeaveFullScreenMode(m_Window, &m_DesktopSetting);
    else
        m_DisplaySystem->LeaveFullScreenMode(m_Window, nullptr);
    m_FullScreen = false;
    m_SwitchedByDisplaySettings = false;
}

// Switches the display itself for full screen. It returns true even when every mode is refused,
// because the result is then a window.
bool DisplayModes::SwitchGL(int width, int height, bool fullScreen, int requestedRefreshRate)
{
    EnumerateModes();
    // Has to come before the window is placed, since PlaceWindow centres it on the primary
    // screen's size at that moment.
    if (m_SwitchedByDisplaySettings && !fullScreen)
        RestoreDisplayMode();

    const int index = FindClosestMode(width, height, fullScreen);
    if (fullScreen)
    {
        bool switched = false;
        // Starts at the closest mode and steps down to index 0; an index of -1 skips the loop.
        // Width and height change only on success, so the fallback window still has the size that
        // was asked for.
        for (int i = index; i >= 0 && !switched; --i)
        {
            if (SwitchDisplayMode(i, 32, requestedRefreshRate))
            {
                width = m_Modes[i].width;
                height = m_Modes[i].height;
                switched = true;
            }
            else
            {
                LogErrorDetail("Switching to resolution %dx%d failed, trying lower one", m_Modes[i].width,
                               m_Modes[i].height);
            }
        }
        // No mode was accepted: a window of the requested size.
        if (!switched)
            fullScreen = false;
    }
    PlaceWindow(fullScreen, width, height, true);
    return true;
}

bool DisplayModes::SwitchD3D9(int width, int height, bool fullScreen, int requestedRefreshRate, ScreenBuffers& buffers)
{
    return SwitchDirect3D(GetScreenGraphicsServices().initializeOrResetD3D9Device,
                          "Switching to resolution %dx%d failed, trying lower one", width, height, fullScreen,
                          requestedRefreshRate, buffers);
}

bool DisplayModes::SwitchD3D11(int width, int height, bool fullScreen, int requestedRefreshRate, ScreenBuffers& buffers)
{
    return SwitchDirect3D(GetScreenGraphicsServices().createD3D11SwapChain,
                          "Switching D3D11 to resolution %dx%d failed, trying lower one", width, height, fullScreen,
                          requestedRefreshRate, buffers);
}

// Shared loop for both Direct3D versions, which differ only in the device function and the log
// text. Returns false only after a windowed attempt has failed as well.
bool DisplayModes::SwitchDirect3D(DeviceSwitch deviceSwitch, const char* failureFormat, int width, int height,
                                  bool fullScreen, int requestedRefreshRate, ScreenBuffers& buffers)
{
    const QualitySettings* quality = GetQualitySettings();
    const bool vsync = quality != nullptr && quality->GetCurrent().syncToVBL;
    const int32_t antiAliasing = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;

    EnumerateModes();
    int index = FindClosestMode(width, height, fullScreen);
    // Full screen needs a mode to try.
    bool attemptFullScreen = fullScreen && index >= 0;
    // Each failed pass gives up one thing. Starting at index 2 in full screen, the passes try
    // modes 2, 1 and 0, then a window, then give up. Width and height are overwritten by each
    // mode, so that window starts from the size of mode 0 and not from the requested one.
    for (;;)
    {
        int32_t refreshRate = 0;
        if (attemptFullScreen)
        {
            width = m_Modes[index].width;
            height = m_Modes[index].height;
            refreshRate = PreferredRefreshRate(index, requestedRefreshRate);
        }
        else
        {
            ClampToVirtualScreen(width, height);
        }

        ScreenDeviceRequest request;
        request.window = m_Window;
        request.width = width;
        request.height = height;
        request.refreshRate = refreshRate;
        request.fullScreen = attemptFullScreen;
        request.vsync = vsync;
        request.antiAliasing = antiAliasing;
        // Without a driver to make it, the device fails like a driver that refuses every mode.
        if (deviceSwitch != nullptr && deviceSwitch(request, buffers))
        {
            // Recorded only after the device accepted the request. Clearing the second flag marks
            // this full screen as Direct3D's own, which RestoreDisplayMode must leave alone.
            m_FullScreen = attemptFullScreen;
            m_SwitchedByDisplaySettings = false;
            // The size was already clamped before the device was made with it, so it is passed on
            // unchanged and the window matches the buffers.
            PlaceWindow(attemptFullScreen, width, height, false);
            return true;
        }

        LogErrorDetail(failureFormat, width, height);
        if (attemptFullScreen && index > 0)
        {
            --index;
        }
        else if (attemptFullScreen)
        {
            // The lowest mode failed too: one window of that size.
            attemptFullScreen = false;
        }
        else
        {
            LogErrorDetail("All resolution switches have failed");
            return false;
        }
    }
}

// Treats each side on its own and shrinks from the screen's size, not from the request: on a
// 1920x1080 virtual screen both 1920x600 and 5000x600 become 1823x600.
void DisplayModes::ClampToVirtualScreen(int& width, int& height) const
{
    // A display system that knows no screens (0) shrinks nothing.
    if (m_VirtualWidth > 0 && width >= m_VirtualWidth)
        width = ShrinkToFit(m_VirtualWidth);
    if (m_VirtualHeight > 0 && height >= m_VirtualHeight)
        height = ShrinkToFit(m_VirtualHeight);
}

// Takes the size of the drawing area, works out the outer size with the frame, and centres by the
// outer size.
void DisplayModes::PlaceWindow(bool fullScreen, int width, int height, bool clampToScreen)
{
    if (clampToScreen && !fullScreen)
        ClampToVirtualScreen(width, height);

    const WindowFrame frame = fullScreen ? WindowFrame::Borderless : WindowFrame::Captioned;
    int32_t outerWidth = width;
    int32_t outerHeight = height;
    m_DisplaySystem->GetOuterSize(frame, width, height, outerWidth, outerHeight);

    WindowPlacement placement;
    placement.frame = frame;
    placement.topmost = fullScreen;
    placement.outerWidth = outerWidth;
    placement.outerHeight = outerHeight;
    // The comparison uses the outer size, so a window whose drawing area fits can still be too
    // large because of its frame. With screens spanning 3840 from -1920, an outer width of 2000
    // starts at -1920 + 920 = -1000.
    if (!fullScreen && (outerWidth > m_DesktopWidth || outerHeight > m_DesktopHeight))
    {
        // Too large for the primary screen: spread over all of them.
        placement.left = m_VirtualLeft + (m_VirtualWidth - outerWidth) / 2;
        placement.top = m_VirtualTop + (m_VirtualHeight - outerHeight) / 2;
    }
    else
    {
        int32_t screenWidth = 0;
        int32_t screenHeight = 0;
        // Asked for at this point and not taken from the saved desktop, because a display switch
        // just before may have changed it.
        m_DisplaySystem->GetPrimaryScreenSize(screenWidth, screenHeight);
        placement.left = (screenWidth - outerWidth) / 2;
        placement.top = (screenHeight - outerHeight) / 2;
    }
    if (m_Window != nullptr)
        m_DisplaySystem->PlaceWindow(m_Window, placement);

    // Records the drawing area, not the outer size, and does so even when there is no window yet.
    m_CurrentWidth = width;
    m_CurrentHeight = height;
    if (m_Window != nullptr)
        m_DisplaySystem->BringToForeground(m_Window);
}

void DisplayModes::SetWindow(NativeWindow* window)
{
    // Null detaches the window: the last known size stays, and SwitchDisplayMode refuses until
    // another window is set.
    m_Window = window;
    if (window != nullptr)
        m_DisplaySystem->GetClientSize(window, m_CurrentWidth, m_CurrentHeight);
}

// May trigger the enumeration, so the first call fixes the source of the modes. The sizes come in
// the sorted order, each once, as a copy the caller can change freely.
std::vector<DisplayModes::ModeSize> DisplayModes::GetModeSizes()
{
    EnumerateModes();
    std::vector<ModeSize> sizes;
    sizes.reserve(m_Modes.size());
    for (const Mode& mode : m_Modes)
        sizes.push_back({mode.width, mode.height});
    return sizes;
}
