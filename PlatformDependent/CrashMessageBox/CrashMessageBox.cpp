/*
 * Lays out, draws and runs a message box sized to fit its text. The constructor measures each line
 * and fixes the line, button and window sizes; Draw and the input handlers only read that layout.
 * RunCrashMessageBox starts SDL video, then makes the font, the box and the window in that order,
 * since each needs the one before, and loops on events until one closes the box.
 */
#include "PlatformDependent/CrashMessageBox/CrashMessageBox.h"

#include <SDL.h>

#include <algorithm>
#include <memory>

#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const uint32_t kFaceColor = 0xF0F0F0;
const uint32_t kButtonColor = 0xE1E1E1;
const uint32_t kFrameColor = 0x7A7A7A;
const uint32_t kHighlightColor = 0x0078D7;
const uint32_t kTextColor = 0x000000;
const int32_t kFontPixels = 15;

void FillRect(SDL_Surface* surface, const DialogRect& rect, uint32_t color)
{
    // Colours are 0xRRGGBB: 0x0078D7 splits into red 0, green 0x78 and blue 0xD7, which SDL_MapRGB
    // turns into the surface's own pixel format.
    SDL_Rect area = {rect.left, rect.top, rect.width, rect.height};
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
}

void FrameRect(SDL_Surface* surface, const DialogRect& rect, uint32_t color)
{
    // The four strips lie inside the rectangle, hence the -1 on the bottom and right edges.
    FillRect(surface, {rect.left, rect.top, rect.width, 1}, color);
    FillRect(surface, {rect.left, rect.top + rect.height - 1, rect.width, 1}, color);
    FillRect(surface, {rect.left, rect.top, 1, rect.height}, color);
    FillRect(surface, {rect.left + rect.width - 1, rect.top, 1, rect.height}, color);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    // Starting with one empty line keeps lines.back() valid and makes an empty text one blank
    // line. "a\r\n\r\nb" gives "a", "" and "b"; a final line break adds an empty last line.
    std::vector<std::string> lines(1);
    for (char c : text)
    {
        if (c == '\r')
            continue;
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}
} // namespace

CrashMessageBox::CrashMessageBox(DialogFont& font, const std::string& text) : m_Font(font), m_Lines(SplitLines(text))
{
    // Margins and the button follow the window system's message box in dialog units.
    const int32_t margin = font.DialogUnitsToPixelsX(8);
    const int32_t lineHeight = font.GetHeight();
    const int32_t buttonWidth = font.DialogUnitsToPixelsX(50);
    const int32_t buttonHeight = font.DialogUnitsToPixelsY(14);

    int32_t textWidth = 0;
    int32_t y = margin;
    for (const std::string& line : m_Lines)
    {
        const int32_t width = font.MeasureText(line);
        m_LineRects.push_back({margin, y, width, lineHeight});
        textWidth = std::max(textWidth, width);
        y += lineHeight;
    }
    // The button can be wider than the text, so the wider of the two sets the width. With a margin
    // of 12, a button of 75 and text of 200 the box is 224 wide and the button starts at 137,
    // flush with the right margin.
    m_Width = std::max(textWidth, buttonWidth) + 2 * margin;
    m_Button = {m_Width - margin - buttonWidth, y + margin, buttonWidth, buttonHeight};
    m_Height = m_Button.top + m_Button.height + margin;
}

void CrashMessageBox::Draw(SDL_Surface* surface)
{
    // The surface comes straight from SDL_GetWindowSurface, which returns null when it fails.
    if (surface == nullptr)
        return;
    // A clip rectangle left on the surface would keep the fill from covering all of it.
    SDL_SetClipRect(surface, nullptr);
    FillRect(surface, {0, 0, surface->w, surface->h}, kFaceColor);
    for (size_t i = 0; i < m_Lines.size(); ++i)
        m_Font.DrawText(surface, m_LineRects[i].left, m_LineRects[i].top, m_Lines[i], kTextColor);
    FillRect(surface, m_Button, kButtonColor);
    FrameRect(surface, m_Button, kHighlightColor);
    const std::string caption = "OK";
    const int32_t captionWidth = m_Font.MeasureText(caption);
    m_Font.DrawText(surface, m_Button.left + (m_Button.width - captionWidth) / 2,
                    m_Button.top + (m_Button.height - m_Font.GetHeight()) / 2, caption, kTextColor);
}

CrashMessageBox::Action CrashMessageBox::OnMouseDown(int32_t x, int32_t y) const
{
    return m_Button.Contains(x, y) ? kClose : kNothing;
}

CrashMessageBox::Action CrashMessageBox::OnKeyDown(int32_t sdlKeycode) const
{
    switch (sdlKeycode)
    {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_ESCAPE:
        case SDLK_SPACE:
            return kClose;
        default:
            return kNothing;
    }
}

bool RunCrashMessageBox(const std::string& title, const std::string& text)
{
    // Only a window on the X display is seen by someone; SDL would otherwise fall back to a driver
    // that shows nothing and wait there for ever.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The driver is chosen here, so the hint has to be set before this call. Each later return
    // pairs it with SDL_QuitSubSystem.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        ErrorString(std::string("The crash message has no display: ") + SDL_GetError());
        return false;
    }
    std::unique_ptr<DialogFont> font = DialogFont::Create(kFontPixels);
    if (font == nullptr)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // The box keeps a reference to the font, so the font is declared first and outlives it.
    CrashMessageBox box(*font, text);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          box.GetWidth(), box.GetHeight(), SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr)
    {
        ErrorString(std::string("The crash message could not open its window: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    bool open = true;
    bool dirty = true;
    while (open)
    {
        if (dirty)
        {
            // The window surface is fetched for each redraw, because SDL invalidates the old one
            // when the window changes size.
            box.Draw(SDL_GetWindowSurface(window));
            SDL_UpdateWindowSurface(window);
            dirty = false;
        }
        SDL_Event event;
        // SDL_WaitEvent returns 0 on an error and then there is no event to look at, so the loop
        // ends.
        if (SDL_WaitEvent(&event) == 0)
            break;
        switch (event.type)
        {
            case SDL_QUIT:
                open = false;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                    open = false;
                else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    dirty = true;
                break;
            case SDL_KEYDOWN:
                open = box.OnKeyDown(event.key.keysym.sym) != CrashMessageBox::kClose;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT)
                    open = box.OnMouseDown(event.button.x, event.button.y) != CrashMessageBox::kClose;
                break;
            default:
                break;
        }
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}
