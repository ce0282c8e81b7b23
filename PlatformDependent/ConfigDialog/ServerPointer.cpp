#include "PlatformDependent/ConfigDialog/ServerPointer.h"

#include <X11/Xlib.h>

ServerPointer::ServerPointer(const char* displayName) : m_Display(XOpenDisplay(displayName))
{
}

ServerPointer::~ServerPointer()
{
    if (m_Display != nullptr)
        XCloseDisplay(m_Display);
}

bool ServerPointer::Query(PointerState& state) const
{
    if (m_Display == nullptr)
        return false;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // False when the pointer is on another screen; the buttons are the server's all the same. The
    // wheel's buttons (4 and 5) are never held.
    const Bool sameScreen = XQueryPointer(m_Display, DefaultRootWindow(m_Display), &root, &child, &rootX, &rootY,
                                          &windowX, &windowY, &mask);
    state.onScreen = sameScreen == True;
    state.buttonHeld = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    return true;
}
