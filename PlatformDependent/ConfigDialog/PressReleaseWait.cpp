#include "PlatformDependent/ConfigDialog/PressReleaseWait.h"

void PressReleaseWait::OnMessage(uint32_t message, WindowWParam wParam)
{
    // The key-up may come to either window: the prompt takes the focus while the key is down.
    if (m_VirtualKey != 0 && message == WM_KEYUP && static_cast<uint32_t>(wParam) == m_VirtualKey)
        m_KeyReleased = true;
}

bool PressReleaseWait::IsOver(uint32_t nowMilliseconds, const PointerState& pointer) const
{
    // Unsigned difference: right across the clock's wrap.
    if (nowMilliseconds - m_Start >= kLongestWaitMilliseconds)
        return true;
    if (m_VirtualKey != 0)
        return m_KeyReleased;
    return !pointer.buttonHeld || !pointer.onScreen;
}
