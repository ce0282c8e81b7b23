/*
 * Exercises the configuration dialog's view without opening a window: mouse and key events go
 * straight to the view, and the tests look at the action it returns, at its focus, page and open
 * list, and at the model behind it. A view is built from a font, a model and a binding list that
 * outlive it, and its layout supplies the rectangles from which the tests work out their click
 * points. The drawing tests render into memory surfaces and examine pixels. Keyboard input is
 * written as short strings, which one helper turns into key presses.
 */
#include <SDL.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Runtime/Input/KeyCode.h"
#include "Tests/PlatformDependent/ConfigDialog/ConfigDialogTestSupport.h"

using configdialogtest::InputManagerTest;

namespace
{
// Integer division rounds down, so left 10 and width 75 give 47; the result lies inside the
// rectangle for any width above zero.
int32_t CenterX(const DialogRect& rect)
{
    return rect.left + rect.width / 2;
}
int32_t CenterY(const DialogRect& rect)
{
    return rect.top + rect.height / 2;
}

// Encodes a blank surface as a BMP in memory and has ScreenSelectorImage decode it, so a test gets
// a header of any size it chooses without a picture file.
std::unique_ptr<ScreenSelectorImage> MakeHeader(int width, int height)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    // Room for the whole file: a 24-bit row takes three bytes a pixel, padded to a multiple of
    // four, so four bytes a pixel are enough, and 1024 more cover the BMP headers. A 100 by 40
    // picture needs 12000 bytes of rows and gets a buffer of 17024.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4 + 1024);
    SDL_RWops* stream = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    // The last argument, 0, keeps the stream open after saving, because its position is read next
    // to learn how many bytes of the buffer the file takes up.
    SDL_SaveBMP_RW(surface, stream, 0);
    const size_t size = static_cast<size_t>(SDL_RWtell(stream));
    SDL_RWclose(stream);
    SDL_FreeSurface(surface);
    return ScreenSelectorImage::LoadFromMemory(bytes.data(), size);
}

// Key names as the keyboard tests write them: "Tab", "ShiftTab", "Space", "Return", "Escape",
// "Up", "Down", "Left", "Right"; "Down*8" presses the key eight times.
ConfigDialogView::Action PressKeys(ConfigDialogView& view, const std::string& keys)
{
    // Only the action of the last press is returned; earlier ones are dropped, and an empty string
    // gives kNothing.
    ConfigDialogView::Action last = ConfigDialogView::kNothing;
    std::istringstream words(keys);
    std::string word;
    while (words >> word)
    {
        // For "Down*8" the star is at index 4, so times becomes 8 and the word is cut to "Down". A
        // word without a star is one press. The count must be read before the word is cut, as the
        // cut removes it.
        int times = 1;
        const size_t star = word.find('*');
        if (star != std::string::npos)
        {
            times = std::stoi(word.substr(star + 1));
            word = word.substr(0, star);
        }
        const struct
        {
            const char* name;
            uint32_t virtualKey;
            bool shift;
        } kKeys[] = {{"Tab", VK_TAB, false},        {"ShiftTab", VK_TAB, true}, {"Space", VK_SPACE, false},
                     {"Return", VK_RETURN, false},  {"Escape", VK_ESCAPE, false}, {"Up", VK_UP, false},
                     {"Down", VK_DOWN, false},      {"Left", VK_LEFT, false},   {"Right", VK_RIGHT, false}};
        bool known = false;
        for (const auto& key : kKeys)
            if (word == key.name)
            {
                known = true;
                for (int i = 0; i < times; ++i)
                    last = view.OnKeyDown(key.virtualKey, key.shift);
            }
        // A misspelt name presses no key but fails the test with the word in its message, so a
        // typo in a key string can't pass for a key without effect.
        EXPECT_TRUE(known) << word;
    }
    return last;
}

// Supplies what a view is built from: a font of size 12, a model with two resolutions and quality
// 2, and a binding list over the axes the input manager has on creation, since no test here
// replaces them. The model keeps its choices through a whole test, so a test that needs untouched
// choices several times builds its own.
class ConfigDialogViewTest : public InputManagerTest
{
protected:
    void SetUp() override
    {
        // The base has to go first: Input() dereferences the manager that it creates, and the
        // binding list is built on that manager below.
        InputManagerTest::SetUp();
        m_Font = DialogFont::Create(12);
        // A fatal failure here keeps the test body from running, so the bodies can use the font
        // without checking it.
        ASSERT_NE(nullptr, m_Font);
        ConfigDialogDefaults defaults;
        defaults.productName = "Garden";
        defaults.quality = 2;
        m_Model.reset(new ConfigDialogModel(defaults, {{640, 480, 0, 0}, {768, 1024, 0, 0}}));
        m_Bindings.reset(new InputBindingList(Input()));
    }

    std::unique_ptr<DialogFont> m_Font;
    std::unique_ptr<ConfigDialogModel> m_Model;
    std::unique_ptr<InputBindingList> m_Bindings;
};

// The layout is given in dialog units: a horizontal one is a quarter of the font's average
// character width, a vertical one an eighth of its height, and the dialog is 309 by 250 of them.
// Characters 6 wide and a font 13 high give 463 by 406 pixels. Multiplying before dividing
// matters, since 6 / 4 alone would round down to 1.
TEST_F(ConfigDialogViewTest, DialogUnitsScaleWithTheFont)
{
    std::unique_ptr<DialogFont> large = DialogFont::Create(24);
    ASSERT_NE(nullptr, large);
    const ConfigDialogLayout small(*m_Font);
    const ConfigDialogLayout big(*large);
    EXPECT_GT(m_Font->GetAverageCharWidth(), 3);
    EXPECT_EQ(309 * m_Font->GetAverageCharWidth() / 4, small.width);
    EXPECT_EQ(250 * m_Font->GetHeight() / 8, small.height);
    // Twice the font size should give about twice the dialog; asking for more than one and a half
    // times leaves room for font sizes that are rounded to whole pixels.
    EXPECT_GT(big.width, small.width * 3 / 2);
    EXPECT_GT(big.height, small.height * 3 / 2);
    // Every control lies inside the dialog, and the pages inside the tab control.
    for (const DialogRect& rect : {small.header, small.playButton, small.quitButton, small.resolutionList,
                                   small.qualityList, small.inputList, small.inputHint})
    {
        EXPECT_GE(rect.left, 0);
        EXPECT_LE(rect.left + rect.width, small.width);
        EXPECT_LE(rect.top + rect.height, small.height);
    }
    EXPECT_LE(small.inputList.top + small.inputList.height, small.tabControl.top + small.tabControl.height);
}

// Covers a picture that fits, which keeps its size and is centred, and one wider than the control,
// which is held to the control's left edge and width. The halves round down, so a gap of 51 puts
// 25 pixels on the left and 26 on the right.
TEST_F(ConfigDialogViewTest, ASmallerHeaderPictureIsCentredWhereTheControlWas)
{
    std::unique_ptr<ScreenSelectorImage> header = MakeHeader(100, 40);
    ASSERT_NE(nullptr, header);
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, header.get());
    const DialogRect& control = view.GetLayout().header;
    const DialogRect& shown = view.GetHeaderRect();
    EXPECT_EQ(100, shown.width);
    EXPECT_EQ(40, shown.height);
    EXPECT_EQ(control.left + (control.width - 100) / 2, shown.left);
    EXPECT_EQ(control.top + (control.height - 40) / 2, shown.top);

    // The reference to the control points into the first view's layout. It serves for the second
    // view too, because both are laid out with the same font and the first view is still alive.
    std::unique_ptr<ScreenSelectorImage> wide = MakeHeader(control.width + 50, 10);
    ConfigDialogView wideView(*m_Font, *m_Model, *m_Bindings, wide.get());
    EXPECT_EQ(control.left, wideView.GetHeaderRect().left);
    EXPECT_EQ(control.width, wideView.GetHeaderRect().width);
}

// Plays one session on a single view, so the order matters: each step starts from the page, focus
// and choices that the step before left behind.
TEST_F(ConfigDialogViewTest, ClicksChangeTheChoicesAndADoubleClickAsksForABinding)
{
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
    const ConfigDialogLayout& layout = view.GetLayout();
    // The quality list opens below its control; its fourth item is "Good".
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(CenterX(layout.qualityList), CenterY(layout.qualityList), false));
    // 0 means that no list is open, 1 is the resolution list and 2 the quality list.
    EXPECT_EQ(2, view.GetOpenList());
    // The items start one pixel below the closed control. With the control at top 100 and 20 high,
    // and items of 16, item 3 covers 169 to 184 and the click goes to 171. Picking it changes the
    // quality from 2 to 3 and closes the list.
    const int32_t itemY = layout.qualityList.top + layout.qualityList.height + 1 + 3 * layout.itemHeight + 2;
    view.OnMouseDown(CenterX(layout.qualityList), itemY, false);
    EXPECT_EQ(0, view.GetOpenList());
    EXPECT_EQ(3, m_Model->GetSelectedQuality());
    // The arrows move an open list's selection; Escape closes it without quitting.
    view.OnMouseDown(CenterX(layout.resolutionList), CenterY(layout.resolutionList), false);
    // The arrow writes the choice to the model at once, so the Escape that follows closes the list
    // but does not take the new resolution back.
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnKeyDown(VK_DOWN));
    EXPECT_EQ(1, m_Model->GetSelectedResolution());
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnKeyDown(VK_ESCAPE));
    // The old state is kept for comparison, so the check is that a click toggles the box, whatever
    // the model starts with.
    const bool windowed = m_Model->IsWindowed();
    view.OnMouseDown(layout.windowedCheckBox.left + 3, CenterY(layout.windowedCheckBox), false);
    EXPECT_NE(windowed, m_Model->IsWindowed());

    // Input page: the "Left" row's Secondary column.
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(CenterX(layout.tabs[1]), CenterY(layout.tabs[1]), false));
    EXPECT_EQ(ConfigDialogView::kInputPage, view.GetShownPage());
    // One row height for the headings and one for row 0 come before row 1, and the half puts the
    // click in its middle: with rows of 16 that is 41 pixels below the list's top.
    const int32_t rowY = layout.inputList.top + 1 + 2 * layout.rowHeight + layout.rowHeight / 2;
    // Column 0 holds the control's name, 1 the Primary and 2 the Secondary binding, so skipping
    // two column widths lands in column 2.
    const int32_t secondaryX = layout.inputList.left + 1 + 2 * layout.columnWidth + 5;
    const int32_t controlX = layout.inputList.left + 5;
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(secondaryX, rowY, false));
    // A double click on the name only redraws, as there is no binding to change in that column; a
    // rebinding takes a double click on a binding.
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(controlX, rowY, true));
    EXPECT_EQ(ConfigDialogView::kRebind, view.OnMouseDown(secondaryX, rowY, true));
    EXPECT_EQ(1, view.GetRebindRow());
    EXPECT_EQ(2, view.GetRebindColumn());

    // A clicked button takes the focus, so Return presses the one clicked last.
    EXPECT_EQ(ConfigDialogView::kQuit, view.OnMouseDown(CenterX(layout.quitButton), CenterY(layout.quitButton), false));
    EXPECT_EQ(ConfigDialogView::kPlay, view.OnMouseDown(CenterX(layout.playButton), CenterY(layout.playButton), false));
    EXPECT_EQ(ConfigDialogView::kPlay, view.OnKeyDown(VK_RETURN));
    EXPECT_EQ(ConfigDialogView::kQuit, view.OnKeyDown(VK_ESCAPE));
}

// From the start (focus on "Play!", the Graphics page, the first resolution, quality "Simple", full
// screen, no row selected), the keys and what they leave.
struct KeyCase
{
    const char* keys;
    // What the last key press returned; the actions of the presses before it are not compared.
    ConfigDialogView::Action lastAction;
    ConfigDialogView::Focus focus;
    int32_t page;
    int32_t openList;
    int32_t resolution;
    int32_t quality;
    bool windowed;
    // The Input page's selected row and binding column; a rebinding names the same cell.
    int32_t row;
    // 1 is Primary and 2 Secondary; it starts at 1 even while the row is still -1.
    int32_t column;
};

TEST_F(ConfigDialogViewTest, KeysAloneMoveTheFocusAndWorkEveryControl)
{
    using V = ConfigDialogView;
    const int32_t G = V::kGraphicsPage;
    const int32_t I = V::kInputPage;
    // Each string starts from a fresh view and so spells out the whole way. In "Tab*3 Space Down
    // Down Return" the focus passes Quit and the tabs to the resolution list, Space opens it, the
    // first Down selects index 1, the second stays there because there are only two, and Return
    // closes the list. "ShiftTab Down*9" stops at quality 5 in the same way. In "Tab Tab Right Tab
    // Right Down*8" the column goes to 2 and falls back to 1 on row 8, which has no Secondary.
    const KeyCase cases[] = {
        // Tab order on the Graphics page, round and back.
        {"Tab", V::kRedraw, V::kFocusQuit, G, 0, 0, 2, false, -1, 1},
        {"Tab Tab", V::kRedraw, V::kFocusTabs, G, 0, 0, 2, false, -1, 1},
        {"Tab*3", V::kRedraw, V::kFocusResolutionList, G, 0, 0, 2, false, -1, 1},
        {"Tab*4", V::kRedraw, V::kFocusWindowed, G, 0, 0, 2, false, -1, 1},
        {"Tab*5", V::kRedraw, V::kFocusQualityList, G, 0, 0, 2, false, -1, 1},
        {"Tab*6", V::kRedraw, V::kFocusPlay, G, 0, 0, 2, false, -1, 1},
        {"ShiftTab", V::kRedraw, V::kFocusQualityList, G, 0, 0, 2, false, -1, 1},
        {"ShiftTab*4", V::kRedraw, V::kFocusTabs, G, 0, 0, 2, false, -1, 1},
        {"ShiftTab*6", V::kRedraw, V::kFocusPlay, G, 0, 0, 2, false, -1, 1},
        // The tabs: the arrows and Space or Return change the page; the Input page's stops.
        {"Tab Tab Right", V::kRedraw, V::kFocusTabs, I, 0, 0, 2, false, -1, 1},
        {"Tab Tab Right Right", V::kNothing, V::kFocusTabs, I, 0, 0, 2, false, -1, 1},
        {"Tab Tab Right Left", V::kRedraw, V::kFocusTabs, G, 0, 0, 2, false, -1, 1},
        {"Tab Tab Down", V::kRedraw, V::kFocusTabs, I, 0, 0, 2, false, -1, 1},
        {"Tab Tab Space", V::kRedraw, V::kFocusTabs, I, 0, 0, 2, false, -1, 1},
        {"Tab Tab Return Return", V::kRedraw, V::kFocusTabs, G, 0, 0, 2, false, -1, 1},
        {"Tab Tab Right Tab", V::kRedraw, V::kFocusInputList, I, 0, 0, 2, false, 0, 1},
        {"Tab Tab Right Tab Tab", V::kRedraw, V::kFocusPlay, I, 0, 0, 2, false, 0, 1},
        {"Tab Tab Right ShiftTab", V::kRedraw, V::kFocusQuit, I, 0, 0, 2, false, -1, 1},
        {"Tab Tab Right Tab ShiftTab", V::kRedraw, V::kFocusTabs, I, 0, 0, 2, false, 0, 1},
        // Drop-down lists: open, move, pick; Escape closes only the list; Tab closes it too.
        {"Tab*3 Space", V::kRedraw, V::kFocusResolutionList, G, 1, 0, 2, false, -1, 1},
        {"Tab*3 Return Down", V::kRedraw, V::kFocusResolutionList, G, 1, 1, 2, false, -1, 1},
        {"Tab*3 Space Down Down Return", V::kRedraw, V::kFocusResolutionList, G, 0, 1, 2, false, -1, 1},
        {"Tab*3 Space Down Space", V::kRedraw, V::kFocusResolutionList, G, 0, 1, 2, false, -1, 1},
        {"Tab*3 Space Down Escape", V::kRedraw, V::kFocusResolutionList, G, 0, 1, 2, false, -1, 1},
        {"Tab*3 Space Escape Escape", V::kQuit, V::kFocusResolutionList, G, 0, 0, 2, false, -1, 1},
        {"Tab*3 Space Down Tab", V::kRedraw, V::kFocusWindowed, G, 0, 1, 2, false, -1, 1},
        {"Tab*3 Space Left", V::kNothing, V::kFocusResolutionList, G, 1, 0, 2, false, -1, 1},
        {"Tab*3 Down", V::kRedraw, V::kFocusResolutionList, G, 0, 1, 2, false, -1, 1},
        {"ShiftTab Space Up*5 Space", V::kRedraw, V::kFocusQualityList, G, 0, 0, 0, false, -1, 1},
        {"ShiftTab Return Down Return", V::kRedraw, V::kFocusQualityList, G, 0, 0, 3, false, -1, 1},
        {"ShiftTab Up", V::kRedraw, V::kFocusQualityList, G, 0, 0, 1, false, -1, 1},
        {"ShiftTab Down*9", V::kRedraw, V::kFocusQualityList, G, 0, 0, 5, false, -1, 1},
        // The check box.
        {"Tab*4 Space", V::kRedraw, V::kFocusWindowed, G, 0, 0, 2, true, -1, 1},
        {"Tab*4 Return Space", V::kRedraw, V::kFocusWindowed, G, 0, 0, 2, false, -1, 1},
        {"Tab*4 Down", V::kNothing, V::kFocusWindowed, G, 0, 0, 2, false, -1, 1},
        // The Input page's rows: Up and Down the row, Left and Right the column, Space or Return
        // rebind; the joystick row (the ninth) has only its Primary.
        {"Tab Tab Right Tab Down Right", V::kRedraw, V::kFocusInputList, I, 0, 0, 2, false, 1, 2},
        {"Tab Tab Right Tab Down Right Return", V::kRebind, V::kFocusInputList, I, 0, 0, 2, false, 1, 2},
        {"Tab Tab Right Tab Right Left Space", V::kRebind, V::kFocusInputList, I, 0, 0, 2, false, 0, 1},
        {"Tab Tab Right Tab Space", V::kRebind, V::kFocusInputList, I, 0, 0, 2, false, 0, 1},
        {"Tab Tab Right Tab Up", V::kRedraw, V::kFocusInputList, I, 0, 0, 2, false, 0, 1},
        {"Tab Tab Right Tab Right Down*8", V::kRedraw, V::kFocusInputList, I, 0, 0, 2, false, 8, 1},
        {"Tab Tab Right Tab Right Down*8 Return", V::kRebind, V::kFocusInputList, I, 0, 0, 2, false, 8, 1},
        {"Tab Tab Right Tab Down*3 Tab ShiftTab", V::kRedraw, V::kFocusInputList, I, 0, 0, 2, false, 3, 1},
        // The buttons; Escape quits wherever the focus is while no list is open.
        {"Return", V::kPlay, V::kFocusPlay, G, 0, 0, 2, false, -1, 1},
        {"Space", V::kPlay, V::kFocusPlay, G, 0, 0, 2, false, -1, 1},
        {"Tab Return", V::kQuit, V::kFocusQuit, G, 0, 0, 2, false, -1, 1},
        {"Tab Space", V::kQuit, V::kFocusQuit, G, 0, 0, 2, false, -1, 1},
        {"Escape", V::kQuit, V::kFocusPlay, G, 0, 0, 2, false, -1, 1},
        {"Tab*4 Escape", V::kQuit, V::kFocusWindowed, G, 0, 0, 2, false, -1, 1},
    };
    for (const KeyCase& test : cases)
    {
        SCOPED_TRACE(test.keys);
        // The keys change the model, so each case gets its own model, bindings and view; with the
        // fixture's, one case's choices would carry over to the next. The input manager is shared,
        // which works because kRebind is only reported here and no key is assigned.
        ConfigDialogDefaults defaults;
        defaults.quality = 2;
        ConfigDialogModel model(defaults, {{640, 480, 0, 0}, {768, 1024, 0, 0}});
        InputBindingList bindings(Input());
        ConfigDialogView view(*m_Font, model, bindings, nullptr);
        EXPECT_EQ(test.lastAction, PressKeys(view, test.keys));
        EXPECT_EQ(test.focus, view.GetFocus());
        EXPECT_EQ(test.page, view.GetShownPage());
        EXPECT_EQ(test.openList, view.GetOpenList());
        EXPECT_EQ(test.resolution, model.GetSelectedResolution());
        EXPECT_EQ(test.quality, model.GetSelectedQuality());
        EXPECT_EQ(test.windowed, model.IsWindowed());
        EXPECT_EQ(test.row, view.GetSelectedRow());
        EXPECT_EQ(test.column, view.GetSelectedColumn());
        // The cell to rebind is compared only in cases that end in kRebind, and it must be the
        // selected one.
        if (test.lastAction == V::kRebind)
        {
            EXPECT_EQ(test.row, view.GetRebindRow());
            EXPECT_EQ(test.column, view.GetRebindColumn());
        }
    }
}

// Mouse and keyboard share one focus: after a click on the check box, Tab goes to the quality
// list, the stop that follows it.
TEST_F(ConfigDialogViewTest, AClickGivesTheFocusToTheClickedControl)
{
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
    const ConfigDialogLayout& layout = view.GetLayout();
    view.OnMouseDown(layout.windowedCheckBox.left + 3, CenterY(layout.windowedCheckBox), false);
    EXPECT_EQ(ConfigDialogView::kFocusWindowed, view.GetFocus());
    // Tab goes on from there.
    view.OnKeyDown(VK_TAB);
    EXPECT_EQ(ConfigDialogView::kFocusQualityList, view.GetFocus());
    view.OnMouseDown(CenterX(layout.resolutionList), CenterY(layout.resolutionList), false);
    EXPECT_EQ(ConfigDialogView::kFocusResolutionList, view.GetFocus());
    EXPECT_EQ(1, view.GetOpenList());
    view.OnKeyDown(VK_ESCAPE);
    // The Graphics page is already shown, yet the click returns kRedraw, because the focus moves
    // from the resolution list to the tabs. The Escape before it makes sure that the click comes
    // with no list open.
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(CenterX(layout.tabs[0]), CenterY(layout.tabs[0]), false));
    EXPECT_EQ(ConfigDialogView::kFocusTabs, view.GetFocus());
    // A click on the Input page's Secondary column: the keys go on from that row and column.
    view.OnMouseDown(CenterX(layout.tabs[1]), CenterY(layout.tabs[1]), false);
    // Three row heights skip the headings and rows 0 and 1, so the click falls in the middle of
    // row 2.
    const int32_t rowY = layout.inputList.top + 1 + 3 * layout.rowHeight + layout.rowHeight / 2;
    view.OnMouseDown(layout.inputList.left + 1 + 2 * layout.columnWidth + 5, rowY, false);
    EXPECT_EQ(ConfigDialogView::kFocusInputList, view.GetFocus());
    EXPECT_EQ(ConfigDialogView::kRebind, view.OnKeyDown(VK_RETURN));
    EXPECT_EQ(2, view.GetRebindRow());
    EXPECT_EQ(2, view.GetRebindColumn());
}

// Draws the same view twice with one Tab in between and compares the pictures pixel by pixel:
// whatever differs must belong to the old or the new focus frame. Before that, the frame is
// checked to lie inside the focused control.
TEST_F(ConfigDialogViewTest, TheFocusedControlIsFramedAndOnlyTheFrameMovesWithTheFocus)
{
    // Each stop, reached by keys, against another stop on the same page (backwards from the Input
    // page's tabs: the rows would select their first row as they take the focus).
    const struct
    {
        const char* keys;
        ConfigDialogView::Focus focus;
        bool backwards;
    } stops[] = {
        {"", ConfigDialogView::kFocusPlay, false},
        {"Tab", ConfigDialogView::kFocusQuit, false},
        {"Tab Tab", ConfigDialogView::kFocusTabs, false},
        {"Tab*3", ConfigDialogView::kFocusResolutionList, false},
        {"Tab*4", ConfigDialogView::kFocusWindowed, false},
        {"Tab*5", ConfigDialogView::kFocusQualityList, false},
        {"Tab Tab Right", ConfigDialogView::kFocusTabs, true},
        {"Tab Tab Right Tab", ConfigDialogView::kFocusInputList, false},
        // A row scrolled into view at the bottom of the list.
        {"Tab Tab Right Tab Down*10", ConfigDialogView::kFocusInputList, false},
    };
    for (const auto& stop : stops)
    {
        SCOPED_TRACE(stop.keys);
        // The model and bindings are the fixture's for every stop. That works because these key
        // strings move only the focus, the page and the row, and change no choice that the next
        // stop would inherit.
        ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
        const ConfigDialogLayout& layout = view.GetLayout();
        PressKeys(view, stop.keys);
        // Fatal, because the focus value is used as an array index below.
        ASSERT_EQ(stop.focus, view.GetFocus());
        // A copy, taken before the Tab moves the focus, since the comparison needs both the old
        // and the new rectangle.
        const DialogRect frame = view.GetFocusRect();
        // Indexed by the Focus value, so the entries must stay in the order of that enum. The
        // lower limit of 0 keeps a negative page number from being used as a tab index.
        const DialogRect controls[] = {layout.tabs[std::max(0, view.GetShownPage())],
                                       layout.resolutionList,
                                       layout.windowedCheckBox,
                                       layout.qualityList,
                                       layout.inputList,
                                       layout.playButton,
                                       layout.quitButton};
        const DialogRect& control = controls[stop.focus];
        EXPECT_GE(frame.left, control.left);
        EXPECT_GE(frame.top, control.top);
        EXPECT_LE(frame.left + frame.width, control.left + control.width);
        EXPECT_LE(frame.top + frame.height, control.top + control.height);
        // An empty rectangle could pass the containment checks, so a least size is asked for as
        // well.
        EXPECT_GT(frame.width, 8);
        EXPECT_GT(frame.height, 4);

        // New surfaces are filled with zeros, so a pixel that Draw leaves alone is equal in both
        // pictures.
        auto makeSurface = [&] {
            return SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
        };
        SDL_Surface* focused = makeSurface();
        SDL_Surface* moved = makeSurface();
        view.Draw(focused);
        view.OnKeyDown(VK_TAB, stop.backwards);
        ASSERT_NE(stop.focus, view.GetFocus());
        const DialogRect next = view.GetFocusRect();
        view.Draw(moved);
        // Pixels that changed: on the old frame's border (most of its dots, every other pixel), on
        // the new frame's, nowhere else.
        auto onBorder = [](const DialogRect& rect, int x, int y) {
            // The last column is left + width - 1: for left 5 and width 10 that is x = 14.
            return rect.Contains(x, y) && (x == rect.left || y == rect.top || x == rect.left + rect.width - 1 ||
                                           y == rect.top + rect.height - 1);
        };
        int changedOnFrame = 0;
        int changedElsewhere = 0;
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
            {
                // The pitch is in bytes and a pixel takes four, so pitch / 4 is the step from row
                // to row, with any padding at the row's end included.
                const size_t at = static_cast<size_t>(y) * focused->pitch / 4 + x;
                if (static_cast<uint32_t*>(focused->pixels)[at] == static_cast<uint32_t*>(moved->pixels)[at])
                    continue;
                // A pixel on both borders counts for the old frame; only one that is on neither
                // counts as elsewhere.
                if (onBorder(frame, x, y))
                    ++changedOnFrame;
                else if (!onBorder(next, x, y))
                    ++changedElsewhere;
            }
        // A frame of 100 by 20 has 236 border pixels. With every other one drawn, about 118 dots
        // change, and at least 90 are asked for.
        EXPECT_GE(changedOnFrame, (frame.width + frame.height) * 3 / 4);
        EXPECT_EQ(0, changedElsewhere);
        SDL_FreeSurface(focused);
        SDL_FreeSurface(moved);
    }
}

// Counts dark pixels instead of comparing with a stored picture, so the check does not depend on
// exact glyph shapes.
TEST_F(ConfigDialogViewTest, TheFrameShowsTheChoicesText)
{
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
    const ConfigDialogLayout& layout = view.GetLayout();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
    view.Draw(surface);
    // Dark text pixels inside the quality list's control, none in an empty corner.
    auto darkPixels = [&](const DialogRect& rect) {
        int count = 0;
        // For the quality list this leaves out the one-pixel border and, on the right, a strip as
        // wide as the control is high.
        for (int y = rect.top + 1; y < rect.top + rect.height - 1; ++y)
            for (int x = rect.left + 1; x < rect.left + rect.width - rect.height; ++x)
            {
                const uint32_t pixel = static_cast<uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
                // In ARGB8888 the low byte is blue: black text has 0 there and counts, a white
                // background has 0xFF and does not.
                if ((pixel & 0xFF) < 0x60)
                    ++count;
            }
        return count;
    };
    EXPECT_GT(darkPixels(layout.qualityList), 10);
    EXPECT_EQ(0, darkPixels({0, 0, 8, 8}));
    SDL_FreeSurface(surface);
}
} // namespace
