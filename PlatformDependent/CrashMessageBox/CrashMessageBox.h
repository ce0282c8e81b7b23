#pragma once

// The box that tells the player a crash report was written: the message's lines above one "OK"
// button, in the dialog font, in a window titled as asked. The crashed process cannot open windows
// safely from its signal handler, so the box runs as a program of its own (QuarnCrashMessage) that
// the crash reporter starts and waits for.
//
// The box itself (layout, drawing, keys and clicks) needs no display; RunCrashMessageBox puts it
// in an SDL window and waits until it is dismissed.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformDependent/ConfigDialog/TabPages.h"

class DialogFont;
struct SDL_Surface;

class CrashMessageBox
{
public:
    enum Action
    {
        kNothing,
        kClose,
    };

    // `text` may hold line breaks ("\n" or "\r\n"); each line is one line of the box.
    CrashMessageBox(DialogFont& font, const std::string& text);

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const DialogRect& GetButtonRect() const { return m_Button; }
    const std::vector<std::string>& GetLines() const { return m_Lines; }
    // Where line `index` is drawn (its top-left and its measured width).
    const DialogRect& GetLineRect(size_t index) const { return m_LineRects[index]; }

    void Draw(SDL_Surface* surface);
    // A press on the button closes the box; anywhere else nothing.
    Action OnMouseDown(int32_t x, int32_t y) const;
    // Return, the keypad's Enter, Escape and Space close the box, as the window system's own
    // message box answers them.
    Action OnKeyDown(int32_t sdlKeycode) const;

private:
    DialogFont& m_Font;
    std::vector<std::string> m_Lines;
    std::vector<DialogRect> m_LineRects;
    DialogRect m_Button;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

// Shows `text` in a box titled `title` on the display and returns once the box was dismissed
// (its button, a closing key, or the window closed). False, after logging why, when no font or
// window could be had.
bool RunCrashMessageBox(const std::string& title, const std::string& text);
