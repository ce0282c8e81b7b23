#pragma once

// Where a dialog goes on the screen: centred on its parent window, or on the desktop when it has
// none. Screen coordinates in pixels.

// What a dialog is centred on, by its top-left corner and its size.
struct DialogReferenceRect
{
    int left;
    int top;
    int width;
    int height;
};

// The dialog's new top-left corner, keeping its size: reference left + (reference width - dialog
// width) / 2, likewise for the top, divided in integers (truncated toward zero). A dialog larger
// than its reference starts before it.
void CenterWindowOnParent(const DialogReferenceRect& reference, int dialogWidth, int dialogHeight, int& left,
                          int& top);
