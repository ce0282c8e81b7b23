#pragma once

// The player's screen: the current display mode and the requests that change it. This is the
// part the settings managers rely on; the platform layer derives the one real screen manager
// (window, display modes, cursor) from it and installs it for the life of the player. Headless
// runs and tests may have none, and callers must carry on without it.
//
// Main thread only.

struct ScreenResolution
{
    int width;
    int height;
    int refreshRate; // 0: the display's default
};

class ScreenManager
{
public:
    virtual ~ScreenManager() {}

    virtual ScreenResolution GetCurrentResolution() const = 0;
    virtual bool IsFullScreen() const = 0;
    // Records a pending change of mode; the platform layer applies it at the end of the frame,
    // resetting the device with the current quality level's anti-aliasing and vertical sync.
    virtual void RequestResolution(int width, int height, bool fullScreen, int refreshRate) = 0;

    // What the player's start-up and quit ask besides. The defaults stand for a screen that can
    // neither switch modes nor show a cursor (a headless screen): switching fails, the cursor
    // requests do nothing.
    // Switches the window or display mode at once (refresh rate 0: the display's default); false
    // when the switch failed.
    virtual bool SetResolutionImmediate(int width, int height, bool fullScreen, int refreshRate) { return false; }
    // Shows or hides the mouse cursor (shown anyway while it may not be hidden).
    virtual void SetShowCursor(bool show) {}
    // Locks the cursor to the window centre and hides it, or frees and shows it; only while
    // locking is allowed.
    virtual void SetLockCursor(bool lock) {}
};

// Null when no screen manager is installed.
ScreenManager* GetScreenManagerPtr();
// Not owned; null uninstalls.
void SetScreenManager(ScreenManager* screenManager);
