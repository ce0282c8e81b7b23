#pragma once

// A display system for tests: its displays, screens and answers are set by the test, and every
// call that would change something is recorded as a line of text, in order. A captioned frame
// adds 8 pixels left, right and below and 31 above, as a common desktop theme does.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PlatformDependent/LinuxPlayer/DisplaySystem.h"

namespace screentest
{
// Stands for the game window; only its address is used.
inline NativeWindow* GameWindow()
{
    static char window;
    return reinterpret_cast<NativeWindow*>(&window);
}

class ScriptedDisplaySystem : public DisplaySystem
{
public:
    static const int32_t kFrameSide = 8;
    static const int32_t kFrameTop = 31;

    // The primary display's list, as the system would enumerate it.
    std::vector<DisplaySetting> settings;
    // Sizes whose test switch fails, and sizes the display refuses to switch to.
    std::set<std::pair<int32_t, int32_t>> failingTests;
    std::set<std::pair<int32_t, int32_t>> refusedSwitches;
    DisplaySetting desktop = {1920, 1080, 32, 60};
    ScreenRect virtualScreen = {0, 0, 1920, 1080};
    int32_t screenBitsPerPixel = 32;
    bool leaveFullScreenTestSucceeds = true;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    ScreenRect windowRect = {100, 50, 757, 569};
    bool focused = true;

    std::vector<std::string> calls;
    // The cursor's show count as the system keeps it (visible at 0 and above).
    int cursorCount = 0;

    void Record(const std::string& call) { calls.push_back(call); }
    // The recorded calls that start with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
        {
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        }
        return found;
    }

    bool GetDisplaySetting(int32_t index, DisplaySetting& setting) override
    {
        if (index < 0 || index >= static_cast<int32_t>(settings.size()))
            return false;
        setting = settings[index];
        return true;
    }
    bool GetCurrentDisplaySetting(DisplaySetting& setting) override
    {
        setting = desktop;
        return true;
    }
    bool TestDisplaySetting(const DisplaySetting& setting) override
    {
        return failingTests.count({setting.width, setting.height}) == 0;
    }
    ScreenRect GetVirtualScreen() override { return virtualScreen; }
    void GetPrimaryScreenSize(int32_t& width, int32_t& height) override
    {
        width = desktop.width;
        height = desktop.height;
    }
    int32_t GetScreenBitsPerPixel() override { return screenBitsPerPixel; }

    bool EnterFullScreenMode(NativeWindow* window, const DisplaySetting& setting) override
    {
        std::ostringstream text;
        text << "EnterFullScreenMode " << setting.width << "x" << setting.height << " " << setting.bitsPerPixel
             << "bpp " << setting.refreshRate << "Hz";
        const bool refused = refusedSwitches.count({setting.width, setting.height}) != 0;
        Record(text.str() + (refused ? " refused" : ""));
        return !refused;
    }
    bool TestLeaveFullScreenMode() override { return leaveFullScreenTestSucceeds; }
    void LeaveFullScreenMode(NativeWindow* window, const DisplaySetting* saved) override
    {
        std::ostringstream text;
        text << "LeaveFullScreenMode";
        if (saved != nullptr)
            text << " to " << saved->width << "x" << saved->height << " " << saved->refreshRate << "Hz";
        Record(text.str());
    }

    void GetOuterSize(WindowFrame frame, int32_t width, int32_t height, int32_t& outerWidth,
                      int32_t& outerHeight) override
    {
        const bool captioned = frame == WindowFrame::Captioned;
        outerWidth = width + (captioned ? 2 * kFrameSide : 0);
        outerHeight = height + (captioned ? kFrameTop + kFrameSide : 0);
    }
    void PlaceWindow(NativeWindow* window, const WindowPlacement& placement) override
    {
        std::ostringstream text;
        text << "PlaceWindow " << (placement.frame == WindowFrame::Captioned ? "captioned" : "borderless")
             << (placement.topmost ? " topmost" : "") << " at " << placement.left << "," << placement.top << " outer "
             << placement.outerWidth << "x" << placement.outerHeight;
        Record(text.str());
    }
    void BringToForeground(NativeWindow* window) override { Record("BringToForeground"); }
    void GetClientSize(NativeWindow* window, int32_t& width, int32_t& height) override
    {
        width = clientWidth;
        height = clientHeight;
    }
    ScreenRect GetWindowRect(NativeWindow* window) override { return windowRect; }
    bool HasKeyboardFocus(NativeWindow* window) override { return focused; }
    void SetKeyboardFocus(NativeWindow* window) override { Record("SetKeyboardFocus"); }

    void ShowCursor(bool show) override
    {
        cursorCount += show ? 1 : -1;
        Record(show ? "ShowCursor true" : "ShowCursor false");
    }
    bool IsCursorVisible() const { return cursorCount >= 0; }
    void LockCursor(NativeWindow* window, int32_t x, int32_t y) override
    {
        Record("LockCursor " + std::to_string(x) + "," + std::to_string(y));
    }
    void UnlockCursor(NativeWindow* window) override { Record("UnlockCursor"); }
};

// Desktop modes as a display lists them: each size at 60, 75 and 85 Hz in 32 bits.
inline std::vector<DisplaySetting> SettingsAt(const std::vector<std::pair<int32_t, int32_t>>& sizes)
{
    std::vector<DisplaySetting> settings;
    for (const std::pair<int32_t, int32_t>& size : sizes)
    {
        for (int32_t rate : {60, 75, 85})
            settings.push_back({size.first, size.second, 32, rate});
    }
    return settings;
}
} // namespace screentest
