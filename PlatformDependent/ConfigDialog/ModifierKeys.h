#pragma once

// Whether Shift, Control or Alt is held down at this moment, as the X server's keyboard state
// says: the dialog is decided before any window of ours exists, so no window's events could tell.
// False when the display cannot be opened (no X server: nothing can be held).

// `displayName` null: the DISPLAY of the environment.
bool IsDialogModifierKeyHeld(const char* displayName = nullptr);
