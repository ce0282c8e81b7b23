/*
 * Translates between the display system's types and those of the native window layer, once the
 * video system is known to run. The only state it adds is the four border widths: PlaceWindow
 * refreshes them after styling a window, and GetOuterSize answers from them without being given a
 * window. Callers work in outer rectangles, frame included, while the native window is sized and
 * placed by its client area, so PlaceWindow subtracts the borders and GetWindowRect adds them
 * back.
 */
#include "PlatformDependent/LinuxPlayer/SDLDisplaySystem.h"

#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"

namespace
{
// Leaves out WS_THICKFRAME and WS_MAXIMIZEBOX, the style bits for a sizing border and a maximise
// button.
const uint32_t kCaptionedStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void ToDisplaySetting(const NativeDisplayMode& mode, DisplaySetting& setting)
{
    setting.width = mode.width;
    setting.height = mode.height;
    setting.bitsPerPixel = mode.bitsPerPixel;
    setting.refreshRate = mode.refreshRate;
}

ScreenRect ToScreenRect(const NativeScreenRect& rect)
{
    ScreenRect screen;
    screen.left = rect.left;
    screen.top = rect.top;
    screen.right = rect.right;
    screen.bottom = rect.bottom;
    return screen;
}
} // namespace

// A popup has no frame, so it is skipped and the last captioned borders stay. GetOuterSize can
// then tell what a captioned window will need even while the current one is borderless.
void SDLDisplaySystem::RememberFrame(NativeWindow* window)
{
    if (window == nullptr || (window->GetStyle() & WS_POPUP) != 0)
        return;
    window->GetFrameBorders(m_Borders[0], m_Borders[1], m_Borders[2], m_Borders[3]);
}

bool SDLDisplaySystem::GetDisplaySetting(int32_t index, DisplaySetting& setting)
{
    NativeDisplayMode mode;
    // The video test comes first so that the mode is not asked of a stopped system; on false the
    // caller's setting is left untouched.
    if (!IsNativeVideoStarted() || !GetNativeDisplayMode(index, mode))
        return false;
    ToDisplaySetting(mode, setting);
    return true;
}

bool SDLDisplaySystem::GetCurrentDisplaySetting(DisplaySetting& setting)
{
    NativeDisplayMode mode;
    if (!IsNativeVideoStarted() || !GetNativeDesktopMode(mode))
        return false;
    ToDisplaySetting(mode, setting);
    return true;
}

bool SDLDisplaySystem::TestDisplaySetting(const DisplaySetting& setting)
{
    const int count = IsNativeVideoStarted() ? GetNativeDisplayModeCount() : 0;
    for (int index = 0; index < count; ++index)
    {
        NativeDisplayMode mode;
        // An entry that cannot be read is passed over; the ones after it may still match.
        if (!GetNativeDisplayMode(index, mode))
            continue;
        // A rate of 0 on either side matches any rate; otherwise the rates must be equal. A
        // request for 1920x1080 at 0 accepts a listed 1920x1080 at 60, one at 75 does not. The
        // colour depth is not compared.
        const bool sameRate = setting.refreshRate == 0 || mode.refreshRate == 0 || mode.refreshRate == setting.refreshRate;
        if (mode.width == setting.width && mode.height == setting.height && sameRate)
            return true;
    }
    return false;
}

ScreenRect SDLDisplaySystem::GetVirtualScreen()
{
    return IsNativeVideoStarted() ? ToScreenRect(GetNativeVirtualScreen()) : ScreenRect();
}

void SDLDisplaySystem::GetPrimaryScreenSize(int32_t& width, int32_t& height)
{
    const NativeScreenRect primary = IsNativeVideoStarted() ? GetNativePrimaryScreen() : NativeScreenRect();
    // Right and bottom are exclusive edges, so 0 to 1920 is 1920 wide without adding one.
    width = primary.right - primary.left;
    height = primary.bottom - primary.top;
}

int32_t SDLDisplaySystem::GetScreenBitsPerPixel()
{
    NativeDisplayMode mode;
    if (!IsNativeVideoStarted() || !GetNativeDesktopMode(mode))
        return 0;
    return mode.bitsPerPixel;
}

bool SDLDisplaySystem::EnterFullScreenMode(NativeWindow* window, const DisplaySetting& setting)
{
    if (window == nullptr || !IsNativeVideoStarted())
        return false;
    NativeDisplayMode mode;
    mode.width = setting.width;
    mode.height = setting.height;
    mode.bitsPerPixel = setting.bitsPerPixel;
    mode.refreshRate = setting.refreshRate;
    return window->EnterFullScreen(mode);
}

bool SDLDisplaySystem::TestLeaveFullScreenMode()
{
    return IsNativeVideoStarted();
}

void SDLDisplaySystem::LeaveFullScreenMode(NativeWindow* window, const DisplaySetting* desktop)
{
    if (window != nullptr && IsNativeVideoStarted())
        window->LeaveFullScreen();
}

void SDLDisplaySystem::GetOuterSize(WindowFrame frame, int32_t clientWidth, int32_t clientHeight,
                                    int32_t& outerWidth, int32_t& outerHeight)
{
    outerWidth = clientWidth;
    outerHeight = clientHeight;
    if (frame == WindowFrame::Borderless)
        return;
    // With borders of 30 at the top and 4 on the other sides, an 800x600 client area gives
    // 808x634.
    outerWidth += m_Borders[1] + m_Borders[3];
    outerHeight += m_Borders[0] + m_Borders[2];
}

void SDLDisplaySystem::PlaceWindow(NativeWindow* window, const WindowPlacement& placement)
{
    if (window == nullptr || !IsNativeVideoStarted())
        return;
    const bool captioned = placement.frame == WindowFrame::Captioned;
    window->SetStyle(captioned ? kCaptionedStyle : WS_POPUP);
    window->SetTopmost(placement.topmost);
    // Must follow SetStyle, since the frame depends on the style, and precede the reads of
    // m_Borders below, which would otherwise use an earlier window's frame.
    RememberFrame(window);
    int32_t borderTop = 0;
    int32_t borderLeft = 0;
    int32_t outerWidth = placement.outerWidth;
    int32_t outerHeight = placement.outerHeight;
    if (captioned)
    {
        borderTop = m_Borders[0];
        borderLeft = m_Borders[1];
        outerWidth -= m_Borders[1] + m_Borders[3];
        outerHeight -= m_Borders[0] + m_Borders[2];
    }
    // Undoes GetOuterSize: with the same borders, 808x634 placed at (100, 50) becomes an 800x600
    // client area at (104, 80). A popup keeps the outer values as they are.
    window->SetClientSize(outerWidth, outerHeight);
    window->SetClientPosition(placement.left + borderLeft, placement.top + borderTop);
    window->Show(false);
}

void SDLDisplaySystem::BringToForeground(NativeWindow* window)
{
    if (window != nullptr && IsNativeVideoStarted())
        window->Raise();
}

void SDLDisplaySystem::GetClientSize(NativeWindow* window, int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    if (window != nullptr && IsNativeVideoStarted())
        window->GetClientSize(width, height);
}

ScreenRect SDLDisplaySystem::GetWindowRect(NativeWindow* window)
{
    ScreenRect rect;
    if (window == nullptr || !IsNativeVideoStarted())
        return rect;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    window->GetClientPosition(x, y);
    window->GetClientSize(width, height);
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    // Asked of the window itself and not taken from m_Borders, which may describe an earlier
    // captioned frame while this window has none. The client area above, 800x600 at (104, 80),
    // gives left 100, top 50, right 908 and bottom 684.
    window->GetFrameBorders(top, left, bottom, right);
    rect.left = x - left;
    rect.top = y - top;
    rect.right = x + width + right;
    rect.bottom = y + height + bottom;
    return rect;
}

bool SDLDisplaySystem::HasKeyboardFocus(NativeWindow* window)
{
    return window != nullptr && IsNativeVideoStarted() && window->HasKeyboardFocus();
}

void SDLDisplaySystem::SetKeyboardFocus(NativeWindow* window)
{
    if (window != nullptr && IsNativeVideoStarted())
        window->TakeKeyboardFocus();
}

void SDLDisplaySystem::ShowCursor(bool show)
{
    if (IsNativeVideoStarted())
        ShowNativeCursor(show);
}

void SDLDisplaySystem::LockCursor(NativeWindow* window, int32_t x, int32_t y)
{
    if (window == nullptr || !IsNativeVideoStarted())
        return;
    int32_t left = 0;
    int32_t top = 0;
    window->GetClientPosition(left, top);
    // The point comes in screen coordinates and the warp takes client ones: (504, 367) with the
    // client area at (104, 80) becomes (400, 287). Warping first puts the cursor in place before
    // the lock holds it.
    window->WarpCursor(x - left, y - top);
    window->SetCursorLocked(true);
}

void SDLDisplaySystem::UnlockCursor(NativeWindow* window)
{
    if (window != nullptr && IsNativeVideoStarted())
        window->SetCursorLocked(false);
}
