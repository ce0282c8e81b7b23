#pragma once

// The pointer as the X server sees it now: whether a mouse button is held and whether the pointer
// is on the display's default screen, the one the dialog's windows are on. Asked of the server
// itself, not of the events that reached a window, so a release that went to another client (or
// never came, the pointer having moved to another screen) cannot leave a button held here.
//
// Main thread only.

struct _XDisplay;

struct PointerState
{
    bool buttonHeld = false;
    bool onScreen = true;
};

class ServerPointer
{
public:
    // `displayName` null: the DISPLAY of the environment. Without an X server nothing can be asked.
    explicit ServerPointer(const char* displayName = nullptr);
    ~ServerPointer();
    ServerPointer(const ServerPointer&) = delete;
    ServerPointer& operator=(const ServerPointer&) = delete;

    bool IsOpen() const { return m_Display != nullptr; }
    // False when the display could not be opened (the state is then unchanged).
    bool Query(PointerState& state) const;

private:
    _XDisplay* m_Display = nullptr;
};
