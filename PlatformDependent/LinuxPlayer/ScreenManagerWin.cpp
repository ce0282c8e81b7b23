/*
 * Carries out a resolution change in a fixed order: the display modes and the device switch first,
 * then input focus, device state, cursor and saved preferences are brought in line. Those later
 * steps read GetWidth, GetHeight and IsFullScreen instead of the request, because a fall-back may
 * have settled on something else. Cursor visibility is kept both as requested and as last told to
 * the system, so it can be worked out again when the window's state changes. The free functions at
 * the end own the single instance.
 */
#include "PlatformDependent/LinuxPlayer/ScreenManagerWin.h"

#include <cstdint>
#include <string>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// These names are the keys of data already saved on players' machines; changing one would leave
// the stored value unread.
const char kResolutionWidthPreference[] = "Screenmanager Resolution Width";
const char kResolutionHeightPreference[] = "Screenmanager Resolution Height";
const char kFullScreenPreference[] = "Screenmanager Is Fullscreen mode";

const char kSwitchFailedMessage[] = "Couldn't switch to requested monitor resolution";

ScreenManagerWin* s_ScreenManager = nullptr;

// For services without arguments; those that take some are tested for null where they are called.
void Run(void (*service)())
{
    if (service != nullptr)
        service();
}
} // namespace

ScreenManagerWin::ScreenManagerWin(DisplaySystem* displaySystem) : m_DisplayModes(displaySystem)
{
}

ScreenManagerWin::~ScreenManagerWin()
{
}

bool ScreenManagerWin::SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate)
{
    // Nothing the window system or the preferences could keep: refused before it reaches them.
    if (width < 1 || height < 1)
    {
        ErrorString("Screen: refused to switch to resolution " + std::to_string(width) + "x" + std::to_string(height) +
                    ": a side below 1");
        return false;
    }

    GfxDevice* device = GetGfxDevicePointer();
    // Having no device counts as the null renderer: nothing is switched, yet the cursor and
    // preference steps still run.
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    // The first OpenGL switch passes because m_ModeSet is still false; later ones are refused
    // here, before anything has been released.
    if (renderer == kGfxRendererOpenGL && gGraphicsCaps.gl.noFullscreenToggle && m_ModeSet)
        return false;
    // Applied whatever the renderer, and before the switch: a full-screen request becomes a window
    // of the same size, not an error.
    if (gGraphicsCaps.gl.forceWindowed)
        fullScreen = false;

    // Taken before the switch, as the comparison further down needs the old state.
    const bool wasFullScreen = IsFullScreen();
    const ScreenGraphicsServices& services = GetScreenGraphicsServices();
    // With the null renderer nothing fills this in, so its defaults reach SetBackBufferStats.
    ScreenBuffers buffers;
    NativeWindow* window = m_DisplayModes.GetWindow();
    switch (renderer)
    {
    case kGfxRendererD3D9:
        // Direct3D 9 refuses a reset while resources in its default pool are alive, and render
        // targets live in that pool, so both releases must come before the switch.
        Run(services.releaseD3D9DynamicResources);
        RecreateGfxResources(kGfxRecreateReleaseRenderTextures);
        if (!m_DisplayModes.SwitchD3D9(width, height, fullScreen, preferredRefreshRate, buffers))
        {
            LogErrorDetail("Screen: could not switch resolution (%ix%i fs=%i hz=%i)", width, height, fullScreen ? 1 : 0,
                           preferredRefreshRate);
            ShowFatalErrorAndExit(kSwitchFailedMessage);
        }
        m_ModeSet = true;
        break;
    case kGfxRendererD3D11:
        // The swap chain's creation releases what it must itself.
        if (!m_DisplayModes.SwitchD3D11(width, height, fullScreen, preferredRefreshRate, buffers))
        {
            LogErrorDetail("Screen: DX11 could not switch resolution (%ix%i fs=%i hz=%i)", width, height,
                           fullScreen ? 1 : 0, preferredRefreshRate);
            ShowFatalErrorAndExit(kSwitchFailedMessage);
        }
        m_ModeSet = true;
        break;
    case kGfxRendererOpenGL:
    {
        // Comes before the context work because the new context is created with GetWidth and
        // GetHeight, which this call brings up to date.
        m_DisplayModes.SwitchGL(width, height, fullScreen, preferredRefreshRate);
        // The window's context is made again for the new size; every resource on it goes with it.
        Run(GetGfxResourceServices().releaseAllRenderTextures);
        // Must follow the render textures' release: deleting OpenGL objects needs their context to
        // be still there.
        Run(services.releaseWindowGraphicsContext);
        Run(services.activateMasterGraphicsContext);
        // Set even when no creation service is present, so the switch counts for the
        // noFullscreenToggle test either way.
        m_ModeSet = true;
        if (services.createWindowGraphicsContext != nullptr)
        {
            const QualitySettings* quality = GetQualitySettings();
            const int32_t antiAliasing = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
            if (!services.createWindowGraphicsContext(window, GetWidth(), GetHeight(), antiAliasing, buffers))
            {
                LogErrorDetail("Screen: could not setup GL for resolution (%ix%i fs=%i hz=%i window=%i)", width, height,
                               fullScreen ? 1 : 0, preferredRefreshRate,
                               // The handle's number, as the 32-bit handles it stands for read.
                               static_cast<int>(reinterpret_cast<uintptr_t>(window)));
                ShowFatalErrorAndExit("Couldn't setup OpenGL for the requested monitor resolution");
            }
            // Uploading needs a context, so textures and shaders are reloaded only once the new
            // one exists.
            Run(GetGfxResourceServices().reloadAllTextures);
            Run(GetGfxResourceServices().reloadAllShaders);
        }
        break;
    }
    case kGfxRendererNull:
        break;
    default:
        AssertString("Unknown graphics device?");
        break;
    }

    // A change of size alone leaves the input back-end as it is; only crossing between window and
    // full screen gets here.
    if (IsFullScreen() != wasFullScreen && window != nullptr)
    {
        // The input back-end reads the window it was given; full screen may have changed it.
        if (services.setInputWindow != nullptr)
            services.setInputWindow(window);
        // A window that already has the focus gains nothing by asking for it, so the back-end is
        // told directly. Otherwise the focus is requested and setInputActive is not called here.
        if (System().HasKeyboardFocus(window))
        {
            if (services.setInputActive != nullptr)
                services.setInputActive(true);
        }
        else
        {
            System().SetKeyboardFocus(window);
        }
    }

    // The switch may have reset the device or replaced its context, so state recorded before it no
    // longer holds.
    if (device != nullptr)
        device->InvalidateState();
    if (services.setRenderWindowRect != nullptr)
        services.setRenderWindowRect(0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
    if (device != nullptr)
    {
        device->SetBackBufferStats(GetWidth(), GetHeight(), buffers.colorBytesPerPixel, buffers.frontBytesPerPixel,
                                   buffers.depthBytesPerPixel, buffers.antiAliasing);
        device->SetInvertProjectionMatrix(false);
    }

    // The same request can give another result now: a hidden cursor left visible outside the
    // window has to disappear once the window is full screen.
    SetShowCursor(m_CursorShownRequested);

    PlayerPrefs::SetInt(kResolutionWidthPreference, GetWidth());
    PlayerPrefs::SetInt(kResolutionHeightPreference, GetHeight());
    PlayerPrefs::SetInt(kFullScreenPreference, IsFullScreen() ? 1 : 0);
    return true;
}

std::vector<ScreenResolution> ScreenManagerWin::GetResolutions(int preferredRefreshRate)
{
    const std::vector<DisplayModes::ModeSize> sizes = m_DisplayModes.GetModeSizes();
    std::vector<ScreenResolution> resolutions;
    resolutions.reserve(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        // The rate is looked up by position, so the sizes must keep the order GetModeSizes gave
        // them, with none dropped beforehand.
        const int refreshRate = m_DisplayModes.PreferredRefreshRate(static_cast<int>(i), preferredRefreshRate);
        resolutions.push_back(ScreenResolution{sizes[i].width, sizes[i].height, refreshRate, 0});
    }
    return resolutions;
}

ScreenResolution ScreenManagerWin::GetCurrentResolution() const
{
    if (IsFullScreen())
        return ScreenResolution{GetWidth(), GetHeight(), m_DisplayModes.GetDesktopRefreshRate(), 0};
    return ScreenResolution{m_DisplayModes.GetDesktopWidth(), m_DisplayModes.GetDesktopHeight(),
                            m_DisplayModes.GetDesktopRefreshRate(), 0};
}

void ScreenManagerWin::SetShowCursor(bool show)
{
    // Stored even if the visibility stays the same, since GetShowCursor answers from it and
    // SetResolution applies it again.
    m_CursorShownRequested = show;
    // A window does not own the cursor beyond its edges.
    const bool visible = show || (!IsFullScreen() && !IsCursorInsideWindow());
    // With a hide request in a window and the cursor outside, visible is false || (true && true),
    // so the cursor stays. Once it is inside, the same request gives false and hides it, but only
    // when this method is called again.
    if (visible == m_CursorShownNow)
        return;
    System().ShowCursor(visible);
    m_CursorShownNow = visible;
}

void ScreenManagerWin::SetLockCursor(bool lock)
{
    // When locking is not allowed, a request to lock acts as an unlock, so a lock already held is
    // released.
    const bool locked = GetAllowCursorLock() && lock;
    if (locked == m_CursorLocked)
        return;
    NativeWindow* window = m_DisplayModes.GetWindow();
    // Without a window there is nowhere to keep the cursor.
    if (locked && window == nullptr)
        return;
    // Recorded only after the window test, so a lock refused for want of a window can be asked for
    // again later.
    m_CursorLocked = locked;
    if (!locked)
    {
        if (window != nullptr)
            System().UnlockCursor(window);
        System().ShowCursor(true);
        return;
    }
    const ScreenRect rect = System().GetWindowRect(window);
    // The centre of the outer rectangle, in screen coordinates: edges 100, 50, 908 and 684 give
    // (504, 367). LockCursor turns it into client coordinates.
    System().LockCursor(window, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    System().ShowCursor(false);
}

bool ScreenManagerWin::HasFocus() const
{
    NativeWindow* window = m_DisplayModes.GetWindow();
    return window != nullptr && System().HasKeyboardFocus(window);
}

void ScreenManagerWin::AttachWindow(NativeWindow* window)
{
    if (window != nullptr)
    {
        m_DisplayModes.SetWindow(window);
        return;
    }
    // Restoring comes before forgetting because leaving full screen acts on the window;
    // SDLDisplaySystem does nothing when handed null.
    m_DisplayModes.RestoreDisplayMode();
    m_DisplayModes.ForgetWindow();
}

void InitScreenManager(DisplaySystem* displaySystem)
{
    if (s_ScreenManager != nullptr)
        return;
    s_ScreenManager = new ScreenManagerWin(displaySystem);
    SetScreenManager(s_ScreenManager);
}

void ReleaseScreenManager()
{
    if (s_ScreenManager == nullptr)
        return;
    // Uninstalled only if it is still the installed one, so a manager set in its place stays. This
    // precedes the delete, so GetScreenManagerPtr never returns the deleted object.
    if (GetScreenManagerPtr() == s_ScreenManager)
        SetScreenManager(nullptr);
    delete s_ScreenManager;
    // Lets a later InitScreenManager create a new instance.
    s_ScreenManager = nullptr;
}
