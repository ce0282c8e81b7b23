#pragma once

// The configuration dialog drawn with the few widgets it needs: the header picture, the tabs with
// their pages (Graphics: two drop-down lists and a check box; Input: a three-column list), and the
// "Play!" and "Quit" buttons. It draws the model into any 32-bit surface and turns clicks and
// keys into the model's changes; the window around it (ConfigDialogWindow) delivers them.
// Positions are dialog units scaled by the font (DialogFont), in the dialog's client pixels.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "PlatformDependent/ConfigDialog/TabPages.h"

class ConfigDialogModel;
class DialogFont;
class InputBindingList;
class ScreenSelectorImage;
struct SDL_Surface;

// Where every control of the dialog is, from the font's base units.
struct ConfigDialogLayout
{
    explicit ConfigDialogLayout(DialogFont& font);

    int32_t width;
    int32_t height;
    DialogRect header;
    DialogRect tabControl;
    // The tab headers, "Graphics" then "Input".
    DialogRect tabs[2];
    DialogRect playButton;
    DialogRect quitButton;
    // Graphics page.
    DialogRect resolutionLabel;
    DialogRect resolutionList;
    DialogRect windowedCheckBox;
    DialogRect qualityLabel;
    DialogRect qualityList;
    // Input page.
    DialogRect inputList;
    DialogRect inputHint;
    int32_t rowHeight;
    int32_t columnWidth;
    // An open drop-down's item height and the number of items it shows at once.
    int32_t itemHeight;
    int32_t visibleItems;
    // The pages themselves.
    TabPages pages;
    // The capture prompt's size and its text.
    int32_t promptWidth;
    int32_t promptHeight;
    DialogRect promptText;
};

class ConfigDialogView
{
public:
    enum Page
    {
        kGraphicsPage = 0,
        kInputPage = 1,
    };
    enum Action
    {
        kNothing,
        kRedraw,
        kPlay,
        kQuit,
        // A double-click on a cell that rebinds: GetRebindRow and GetRebindColumn say which.
        kRebind,
    };

    // The header image may be null.
    ConfigDialogView(DialogFont& font, ConfigDialogModel& model, InputBindingList& bindings,
                     const ScreenSelectorImage* header);

    const ConfigDialogLayout& GetLayout() const { return m_Layout; }
    // The header control: shrunk to the picture where the picture is smaller, centred in its place.
    const DialogRect& GetHeaderRect() const { return m_HeaderRect; }

    void Draw(SDL_Surface* surface);

    Action OnMouseDown(int32_t x, int32_t y, bool doubleClick);
    Action OnMouseWheel(int32_t x, int32_t y, int32_t steps);
    // The window's virtual-key code: Return plays, Escape quits (or closes an open list), the
    // arrows move an open list's selection.
    Action OnKeyDown(uint32_t virtualKey);

    int32_t GetRebindRow() const { return m_RebindRow; }
    int32_t GetRebindColumn() const { return m_RebindColumn; }
    int32_t GetShownPage() const { return m_Layout.pages.GetShownIndex(); }
    // The drop-down open now: 0 none, 1 resolutions, 2 quality.
    int32_t GetOpenList() const { return m_OpenList; }

    // Draws the capture prompt's text into its own surface.
    void DrawPrompt(SDL_Surface* surface, const std::string& text);

private:
    DialogRect OpenListRect() const;
    int32_t OpenListCount() const;
    void DrawButton(SDL_Surface* surface, const DialogRect& rect, const std::string& text, bool isDefault);
    void DrawDropDown(SDL_Surface* surface, const DialogRect& rect, const std::string& text);
    void DrawOpenList(SDL_Surface* surface);
    void DrawInputList(SDL_Surface* surface);
    void DrawTextIn(SDL_Surface* surface, const DialogRect& rect, const std::string& text, uint32_t color);

    DialogFont& m_Font;
    ConfigDialogModel& m_Model;
    InputBindingList& m_Bindings;
    const ScreenSelectorImage* m_Header;
    ConfigDialogLayout m_Layout;
    DialogRect m_HeaderRect;
    int32_t m_OpenList = 0;
    int32_t m_OpenListFirst = 0;
    int32_t m_SelectedRow = -1;
    int32_t m_FirstRow = 0;
    int32_t m_RebindRow = -1;
    int32_t m_RebindColumn = -1;
};
