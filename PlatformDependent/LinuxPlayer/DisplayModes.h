#pragma once

// The display half of the screen manager: the modes the player may use (enumerated once), the
// desktop's mode and the geometry of all screens, the choice of the mode nearest a request, the
// switch itself (through the display system for OpenGL, through the Direct3D 9 device or the
// Direct3D 11 swap chain otherwise), the fall-back to lower modes and finally to a window, the
// window's frame and place, and the desktop's mode given back at the end.
//
// Owned by the screen manager for the life of the process. Main thread only.

#include <cstdint>
#include <vector>

#include "PlatformDependent/LinuxPlayer/DisplaySystem.h"

struct ScreenBuffers;
struct ScreenDeviceRequest;

class DisplayModes
{
public:
    struct RefreshRate
    {
        int32_t refreshRate;  // Hz, 0 for the display's default
        int32_t bitsPerPixel;
    };
    struct Mode
    {
        int32_t width;
        int32_t height;
        // In the order found; may be empty.
        std::vector<RefreshRate> refreshRates;
    };
    struct ModeSize
    {
        int32_t width;
        int32_t height;
    };

    // Reads the desktop's mode and the screens' geometry from `displaySystem`, which must outlive
    // this object.
    explicit DisplayModes(DisplaySystem* displaySystem);
    // Gives the desktop its mode back.
    ~DisplayModes();
    DisplayModes(const DisplayModes&) = delete;
    DisplayModes& operator=(const DisplayModes&) = delete;

    // Builds the list on first use (never again): the Direct3D 9 adapter's modes while that device
    // runs, else the display system's; landscape sizes first, each group by width, then height.
    // Prints the desktop and virtual-screen geometry to the console.
    void EnumerateModes();
    // The index of the mode of exactly this size, appended when missing; -1 when the player
    // settings refuse its aspect ratio.
    int FindOrAddMode(int width, int height);
    // The mode nearest the request, preferring modes that fit the desktop (full screen) or are
    // smaller than it (a window), and landscape ones; -1 when the list is empty.
    int FindClosestMode(int width, int height, bool fullScreen) const;
    // The refresh rate to ask of mode `index`: the requested one when the mode lists it, else the
    // fastest listed one not above the desktop's, else 0 (the default).
    int PreferredRefreshRate(int index, int requestedRefreshRate) const;

    // Full screen at mode `index` through the display system; false when refused.
    bool SwitchDisplayMode(int index, int bitsPerPixel, int requestedRefreshRate);
    // OpenGL: full screen at the nearest mode that the display accepts, lower ones after a refusal,
    // a window when none is accepted. Always ends with the window placed; always true.
    bool SwitchGL(int width, int height, bool fullScreen, int requestedRefreshRate);
    // Direct3D 9: the nearest mode, lower ones after a failure, then one window; false (with
    // "All resolution switches have failed") when the window fails as well.
    bool SwitchD3D9(int width, int height, bool fullScreen, int requestedRefreshRate, ScreenBuffers& buffers);
    // Direct3D 11 likewise, over its swap chain.
    bool SwitchD3D11(int width, int height, bool fullScreen, int requestedRefreshRate, ScreenBuffers& buffers);
    // Frames, sizes, places and shows the window for a client area of width × height; a window as
    // large as the screens is shrunk to fit when `clampToScreen`.
    void PlaceWindow(bool fullScreen, int width, int height, bool clampToScreen);

    // The game window; the current size becomes its client size.
    void SetWindow(NativeWindow* window);
    // Forgets the window (it is about to be destroyed); the sizes stay.
    void ForgetWindow() { m_Window = nullptr; }
    // Leaves a full-screen mode that the display system set, back to the desktop's.
    void RestoreDisplayMode();

    // Enumerates, then one entry per mode in list order.
    std::vector<ModeSize> GetModeSizes();

    const std::vector<Mode>& GetModes() const { return m_Modes; }
    NativeWindow* GetWindow() const { return m_Window; }
    DisplaySystem* GetDisplaySystem() const { return m_DisplaySystem; }
    int GetDesktopWidth() const { return m_DesktopWidth; }
    int GetDesktopHeight() const { return m_DesktopHeight; }
    int GetDesktopRefreshRate() const { return m_DesktopRefreshRate; }
    int GetCurrentWidth() const { return m_CurrentWidth; }
    int GetCurrentHeight() const { return m_CurrentHeight; }
    bool IsFullScreen() const { return m_FullScreen; }
    bool IsSwitchedByDisplaySettings() const { return m_SwitchedByDisplaySettings; }

private:
    typedef bool (*DeviceSwitch)(const ScreenDeviceRequest& request, ScreenBuffers& buffers);

    void EnumerateD3D9AdapterModes();
    void EnumerateDisplaySystemModes();
    void ReadDesktopSetting();
    bool SwitchDirect3D(DeviceSwitch deviceSwitch, const char* failureFormat, int width, int height, bool fullScreen,
                        int requestedRefreshRate, ScreenBuffers& buffers);
    // 95% of a side as large as the screens, so that the frame fits.
    void ClampToVirtualScreen(int& width, int& height) const;

    std::vector<Mode> m_Modes;
    NativeWindow* m_Window = nullptr;
    bool m_Enumerated = false;
    DisplaySetting m_DesktopSetting;
    int32_t m_DesktopWidth = 0;
    int32_t m_DesktopHeight = 0;
    int32_t m_VirtualLeft = 0;
    int32_t m_VirtualTop = 0;
    int32_t m_VirtualWidth = 0;
    int32_t m_VirtualHeight = 0;
    int32_t m_DesktopRefreshRate = 0;
    int32_t m_CurrentWidth = 0;
    int32_t m_CurrentHeight = 0;
    bool m_FullScreen = false;
    bool m_SwitchedByDisplaySettings = false;
    DisplaySystem* m_DisplaySystem;
};
