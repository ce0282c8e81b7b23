#pragma once

// Window-message virtual keys (VK_* of WindowMessages.h) to the engine's key codes (KeyCode.h).

#include <cstdint>

// Fills the table; later calls do nothing. Input initialisation builds it.
void BuildKeyCodeTable();
// The engine key code of a virtual key, 0 for none; also 0 for a key of 256 or more, which no
// table entry covers.
int32_t VirtualKeyToKeyCode(uint32_t virtualKey);
