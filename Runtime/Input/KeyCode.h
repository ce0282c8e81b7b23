#pragma once

// Key codes and their names. A key code is a number from 0 to 529 naming a keyboard key, a mouse
// button or a joystick button; 0 is "no key". Axes store their buttons as codes and files store
// them as names, so the two are translated through one process-wide table.
//
// Main thread only.

#include <cstdint>
#include <string>

const int32_t kNoKeyCode = 0;
// Codes are below this.
const int32_t kKeyCodeCount = 530;

// Mouse button n (0 to 6) is kMouseButtonKeyCode0 + n.
const int32_t kMouseButtonKeyCode0 = 323;
const int kMouseButtonCount = 7;

// Button b (0 to 19) of any joystick is kAnyJoystickButtonKeyCode0 + b; button b of joystick j
// (1 to 9) is kJoystickButtonKeyCode0 + 20 * (j - 1) + b.
const int32_t kAnyJoystickButtonKeyCode0 = 330;
const int32_t kJoystickButtonKeyCode0 = 350;
const int kJoystickButtonCount = 20;
const int kJoystickCount = 9;

// The code of mouse button n; kNoKeyCode for a button outside 0..6.
int32_t MouseButtonKeyCode(int button);
// The code of a joystick button: joystick 0 means any joystick, 1 to 9 that joystick.
// kNoKeyCode when either index is out of range.
int32_t JoystickButtonKeyCode(int joystick, int button);

// Exact, case-sensitive look-ups. A name the table lacks (or the empty name) gives kNoKeyCode; a
// code without a name gives the empty string.
int32_t KeyCodeFromName(const std::string& name);
const std::string& KeyNameFromCode(int32_t code);

// Fills the table; it never changes afterwards. The input manager's constructor calls it, and so
// does the first look-up, so a look-up never answers from a table that was not built yet.
void BuildKeyNameTable();
