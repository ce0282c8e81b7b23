#pragma once

// The configuration dialog drawn with the few widgets it needs: the header picture, the tabs with
// their pages (Graphics: two drop-down lists and a check box; Input: a three-column list), and the
// "Play!" and "Quit" buttons. It draws the model into any 32-bit surface and turns clicks and
// keys into the model's changes; the window around it (ConfigDialogWindow) delivers them.
//
// Every control can be reached from the keyboard: Tab and Shift+Tab move the focus (drawn as a
// dotted frame) through the tabs, the shown page's controls, "Play!" and "Quit"; Space and Return
// act on the focused control; the arrows move within it. A click gives the clicked control the
// focus.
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
        // A double-click on a cell that rebinds, or Space or Return on the focused row:
        // GetRebindRow and GetRebindColumn say which.
        kRebind,
    };
    // The controls the keyboard focus stops at, in the order Tab takes them; only the shown page's
    // controls are stops.
    enum Focus
    {
        // The tab headers as one stop: the arrows change the page.
        kFocusTabs,
        kFocusResolutionList,
        kFocusWindowed,
        kFocusQualityList,
        // The Input page's rows: the arrows move the selected row and its binding column.
        kFocusInputList,
        kFocusPlay,
        kFocusQuit,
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
    // The window's virtual-key code, and whether Shift was held with it. Tab (Shift+Tab backwards)
    // moves the focus, closing an open list. Space and Return act on the focused control: they
    // open a drop-down list (and pick the highlighted item of an open one), toggle "Windowed",
    // show the next tab, rebind the selected row's binding column, press a button. Up and Down
    // move an open list's selection, a closed list's choice and the selected row; Left and Right
    // change the page from the tabs and the binding column in the rows. Escape closes an open
    // list, and quits when none is open.
    Action OnKeyDown(uint32_t virtualKey, bool shiftHeld = false);

    int32_t GetRebindRow() const { return m_RebindRow; }
    int32_t GetRebindColumn() const { return m_RebindColumn; }
    int32_t GetShownPage() const { return m_Layout.pages.GetShownIndex(); }
    // The drop-down open now: 0 none, 1 resolutions, 2 quality.
    int32_t GetOpenList() const { return m_OpenList; }
    // The focus starts on "Play!", so Return at once plays.
    Focus GetFocus() const { return m_Focus; }
    // The Input page's selected row (-1 none) and the binding column its keys rebind (1 Primary,
    // 2 Secondary; a row that has no Secondary rebinds its Primary).
    int32_t GetSelectedRow() const { return m_SelectedRow; }
    int32_t GetSelectedColumn() const;
    // Where the focus frame is drawn: inside the focused control, or round the selected row's
    // binding cell.
    DialogRect GetFocusRect() const;

    // Draws the capture prompt's text into its own surface.
    void DrawPrompt(SDL_Surface* surface, const std::string& text);

private:
    DialogRect OpenListRect() const;
    int32_t OpenListCount() const;
    void OpenList(int32_t list);
    // Moves the open or focused list's choice by `step`, within the list.
    void StepListChoice(int32_t list, int32_t step);
    void MoveFocus(bool backwards);
    Action OnFocusedKey(uint32_t virtualKey);
    int32_t VisibleInputRows() const;
    void SelectInputRow(int32_t row);
    DialogRect InputCellRect(int32_t row, int32_t column) const;
    void DrawButton(SDL_Surface* surface, const DialogRect& rect, const std::string& text, bool isDefault);
    void DrawDropDown(SDL_Surface* surface, const DialogRect& rect, const std::string& text);
    void DrawOpenList(SDL_Surface* surface);
    void DrawInputList(SDL_Surface* surface);
    void DrawTextIn(SDL_Surface* surface, const DialogRect& rect, const std::string& text, uint32_t color);
    void DrawFocusFrame(SDL_Surface* surface);

    DialogFont& m_Font;
    ConfigDialogModel& m_Model;
    InputBindingList& m_Bindings;
    const ScreenSelectorImage* m_Header;
    ConfigDialogLayout m_Layout;
    DialogRect m_HeaderRect;
    int32_t m_OpenList = 0;
    int32_t m_OpenListFirst = 0;
    Focus m_Focus = kFocusPlay;
    int32_t m_SelectedRow = -1;
    int32_t m_SelectedColumn = 1;
    int32_t m_FirstRow = 0;
    int32_t m_RebindRow = -1;
    int32_t m_RebindColumn = -1;
};
