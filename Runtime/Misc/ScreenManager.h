#pragma once

// The player's screen: the window, its size, whether it is full screen, the resolutions it can
// switch to, the cursor's visibility and lock, and the resolution changes scripts ask for, which
// wait until the frame has been presented (ApplyPendingChanges). This base answers for a screen
// that can switch nothing (a headless one); the platform layer derives the one real screen
// manager from it and installs it for the life of the player. Headless runs and tests may have
// none, and callers that can go on without a screen ask GetScreenManagerPtr.
//
// Main thread only.

#include <cstdint>
#include <vector>

class NativeWindow;

// Copied unchanged into the scripts' resolution values, hence the fixed layout.
struct ScreenResolution
{
    int32_t width;
    int32_t height;
    int32_t refreshRate; // 0: the display's default
    int32_t reserved;    // always 0
};

// The auto-rotation bits (SetAutorotationFlag).
enum ScreenAutorotation
{
    kAutorotatePortrait = 1,
    kAutorotatePortraitUpsideDown = 2,
    kAutorotateLandscapeLeft = 4,
    kAutorotateLandscapeRight = 8,
};

class ScreenManager
{
public:
    ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // The overridable operations, in the order every screen manager keeps them.

    // Once a frame, after the frame has been presented: the last resolution request, then the
    // last full-screen toggle; each is forgotten once applied.
    virtual void ApplyPendingChanges();
    // Switches at once (refresh rate 0: the display's default); false when nothing changed.
    virtual bool SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate);
    // The resolutions the screen offers, each with the refresh rate it would use for the one asked.
    // Not const: a platform builds its list on first use.
    virtual std::vector<ScreenResolution> GetResolutions(int preferredRefreshRate);
    virtual ScreenResolution GetCurrentResolution() const;
    // The visibility scripts asked for (not necessarily what the system shows now).
    virtual bool GetShowCursor() const;
    virtual void SetShowCursor(bool show);
    virtual bool GetLockCursor() const;
    virtual void SetLockCursor(bool lock);
    // Not used by the player; kept so that every screen manager answers the same set of calls.
    virtual bool IsDisplayAvailable() const;
    virtual void UpdateDisplay();
    // The game window has the keyboard focus.
    virtual bool HasFocus() const;
    // Not used by the player, like IsDisplayAvailable.
    virtual void ReleaseDisplay();
    // The window's client size.
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual bool IsFullScreen() const;
    // Stored and answered as given.
    virtual int GetOrientation() const;
    virtual void SetOrientation(int orientation);
    // Not used by the player: stores the size this base answers with.
    virtual void SetSize(int width, int height);

    virtual ~ScreenManager() {}

    // Stores a resolution change (refresh rate 0: any); it takes effect in ApplyPendingChanges,
    // and a later request in the same frame replaces it.
    void RequestResolution(int width, int height, bool fullScreen, int preferredRefreshRate);
    // Stores a change to or from full screen for ApplyPendingChanges.
    void RequestFullScreen(bool fullScreen);
    // Switches to or from full screen at once, keeping the size; drivers that cannot show full
    // screen get a window.
    void SetFullScreen(bool fullScreen);
    // The player loop tells every frame whether the mouse is over the window; a cursor hidden by
    // a script reappears outside a window.
    void SetCursorInsideWindow(bool inside);
    bool IsCursorInsideWindow() const { return m_CursorInsideWindow; }
    // False while the window is inactive or the player paused; a lock is released then.
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    // One of the ScreenAutorotation bits.
    void SetAutorotationFlag(int flag, bool on);
    bool GetAutorotationFlag(int flag) const { return (m_AutorotationFlags & flag) != 0; }
    // The index of the entry nearest (width, height) in the sum of the side differences, the
    // first on ties; -1 for an empty list.
    static int FindClosestResolution(const std::vector<ScreenResolution>& resolutions, int width, int height);
    // The game window (or the batch-mode window) arrives, or leaves with null, which gives the
    // display back its desktop mode. Always true.
    bool SetWindow(NativeWindow* window);

protected:
    // What SetWindow needs of the platform: the base has no display to change.
    virtual void AttachWindow(NativeWindow* window) {}

private:
    int32_t m_PendingWidth = -1;
    int32_t m_PendingHeight = -1;
    bool m_PendingFullScreen = false;
    int32_t m_PendingFullScreenToggle = -1; // -1 none, 0 leave, 1 enter
    int32_t m_PendingRefreshRate = -1;
    bool m_AllowCursorLock = true;
    bool m_CursorInsideWindow = false;
    bool m_FullScreen = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_AutorotationFlags = kAutorotatePortrait | kAutorotatePortraitUpsideDown | kAutorotateLandscapeLeft |
                                  kAutorotateLandscapeRight;
    int32_t m_Orientation = 1;
};

// The player's screen manager; only while one is installed (the player installs it before
// start-up and keeps it until exit).
ScreenManager& GetScreenManager();
// Null when no screen manager is installed (headless tools and tests).
ScreenManager* GetScreenManagerPtr();
// Not owned; null uninstalls.
void SetScreenManager(ScreenManager* screenManager);
