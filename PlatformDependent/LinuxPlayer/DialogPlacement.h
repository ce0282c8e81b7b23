#pragma once

// Where a dialog goes on the screen: centred on its parent window, or on the desktop when it has
// none. Screen coordinates in pixels.

struct ScreenRect
{
    int left;
    int top;
    int width;
    int height;
};

// The dialog's new top-left corner, keeping its size: reference left + (reference width - dialog
// width) / 2, likewise for the top, divided in integers (truncated toward zero). A dialog larger
// than its reference starts before it.
void CenterWindowOnParent(const ScreenRect& reference, int dialogWidth, int dialogHeight, int& left, int& top);
