/*
 * Draws the configuration dialog onto an SDL surface and turns mouse and key input into changes of
 * the model or actions for the caller. The layout is computed once from the font, and drawing and
 * hit testing read the same rectangles. The input handlers do not paint: they change state and
 * return kRedraw when the picture is out of date, or kPlay, kQuit or kRebind to hand the decision
 * on. Drawing and input share the shown page, the focus, the scroll offsets and m_OpenList, which
 * is 0 for no open list, 1 for resolutions and 2 for quality.
 */
#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"

#include <SDL.h>

#include <algorithm>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

namespace
{
const uint32_t kFaceColor = 0xF0F0F0;
const uint32_t kWindowColor = 0xFFFFFF;
const uint32_t kTextColor = 0x000000;
const uint32_t kFrameColor = 0x7A7A7A;
const uint32_t kHighlightColor = 0x0078D7;
const uint32_t kHighlightTextColor = 0xFFFFFF;

// Colours are packed as 0xRRGGBB and mapped to the surface's own pixel format here: 0x0078D7
// splits into 0x00, 0x78 and 0xD7. SDL limits the fill to the surface's clip rectangle.
void FillRect(SDL_Surface* surface, const DialogRect& rect, uint32_t color)
{
    SDL_Rect area = {rect.left, rect.top, rect.width, rect.height};
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
}

// The one-pixel border lies inside the rectangle, so content has to stay a pixel away from each
// edge. That is where the + 1 and - 2 in the list code come from.
void FrameRect(SDL_Surface* surface, const DialogRect& rect, uint32_t color)
{
    FillRect(surface, {rect.left, rect.top, rect.width, 1}, color);
    FillRect(surface, {rect.left, rect.top + rect.height - 1, rect.width, 1}, color);
    FillRect(surface, {rect.left, rect.top, 1, rect.height}, color);
    FillRect(surface, {rect.left + rect.width - 1, rect.top, 1, rect.height}, color);
}

DialogRect Offset(const DialogRect& rect, const DialogRect& origin)
{
    return {rect.left + origin.left, rect.top + origin.top, rect.width, rect.height};
}
} // namespace

// Converts positions in dialog units to pixels through the font, so the dialog grows with its
// text. The page controls are placed relative to their page, so pages.Create has to run before
// GetPageRect is read.
ConfigDialogLayout::ConfigDialogLayout(DialogFont& font)
{
    auto units = [&font](int32_t left, int32_t top, int32_t width, int32_t height) {
        return DialogRect{font.DialogUnitsToPixelsX(left), font.DialogUnitsToPixelsY(top),
                          font.DialogUnitsToPixelsX(width), font.DialogUnitsToPixelsY(height)};
    };
    width = font.DialogUnitsToPixelsX(309);
    height = font.DialogUnitsToPixelsY(250);
    header = units(9, 9, 291, 100);
    tabControl = units(7, 114, 295, 108);
    playButton = units(193, 229, 50, 14);
    quitButton = units(252, 229, 50, 14);

    // Tabs along the top, each as wide as its title and a margin.
    const int32_t tabHeight = font.GetHeight() + 6;
    const char* const titles[2] = {"Graphics", "Input"};
    int32_t tabLeft = tabControl.left + 2;
    for (int i = 0; i < 2; ++i)
    {
        // Twelve spare pixels, six on each side; Draw insets the title by the same amounts.
        const int32_t tabWidth = font.MeasureText(titles[i]) + 12;
        tabs[i] = {tabLeft, tabControl.top, tabWidth, tabHeight};
        tabLeft += tabWidth;
    }
    // These sizes bound the controls placed below, in dialog units. On the Graphics page the
    // rightmost edge is 72 + 150 = 222 of 227 and the lowest is 34 + 10 = 44 of 46; on the Input
    // page the hint ends at 69 + 10 = 79, the full height. A control moved past them needs a
    // larger page.
    const DialogRect graphicsSize = units(0, 0, 227, 46);
    const DialogRect inputSize = units(0, 0, 283, 79);
    pages.Create(tabControl, kTabStyleTop, tabs[0].width, tabHeight,
                 {{titles[0], graphicsSize.width, graphicsSize.height}, {titles[1], inputSize.width, inputSize.height}},
                 0);

    const DialogRect& graphics = pages.GetPageRect(0);
    resolutionLabel = Offset(units(0, 2, 68, 10), graphics);
    resolutionList = Offset(units(72, 0, 150, 12), graphics);
    windowedCheckBox = Offset(units(72, 16, 80, 10), graphics);
    qualityLabel = Offset(units(0, 34, 68, 10), graphics);
    qualityList = Offset(units(72, 32, 150, 12), graphics);

    const DialogRect& input = pages.GetPageRect(1);
    inputList = Offset(units(0, 0, 283, 66), input);
    inputHint = Offset(units(0, 69, 283, 10), input);
    rowHeight = font.GetHeight() + 4;
    // The frame takes 2 pixels and 20 stay free at the right. A list 422 pixels wide gets columns
    // of 400 / 3 = 133.
    columnWidth = (inputList.width - 2 - 20) / 3;
    itemHeight = font.GetHeight() + 4;
    visibleItems = 8;

    promptWidth = font.DialogUnitsToPixelsX(139);
    promptHeight = font.DialogUnitsToPixelsY(33);
    promptText = units(7, 7, 125, 20);
}

ConfigDialogView::ConfigDialogView(DialogFont& font, ConfigDialogModel& model, InputBindingList& bindings,
                                   const ScreenSelectorImage* header)
    : m_Font(font), m_Model(model), m_Bindings(bindings), m_Header(header), m_Layout(font),
      m_HeaderRect(m_Layout.header)
{
    if (m_Header != nullptr)
    {
        // A smaller picture shrinks the control to its size, centred where the control was.
        const int32_t spareWidth = std::max(0, m_HeaderRect.width - m_Header->GetWidth());
        const int32_t spareHeight = std::max(0, m_HeaderRect.height - m_Header->GetHeight());
        // A picture 200 pixels wide in a control of 300 leaves 100 spare, so the left edge moves
        // by 50 and the width drops to 200. A larger picture has no spare space and leaves the
        // control as it was.
        m_HeaderRect.left += spareWidth / 2;
        m_HeaderRect.top += spareHeight / 2;
        m_HeaderRect.width -= spareWidth;
        m_HeaderRect.height -= spareHeight;
    }
}

// Keeps text inside the rectangle without widening a clip that is already set: the two are
// intersected, and the earlier clip is put back afterwards. The text starts at the left edge and
// is centred vertically, so a 14-pixel font in a 20-pixel row starts 3 pixels down.
void ConfigDialogView::DrawTextIn(SDL_Surface* surface, const DialogRect& rect, const std::string& text,
                                  uint32_t color)
{
    SDL_Rect clip = {rect.left, rect.top, rect.width, rect.height};
    SDL_Rect previous;
    SDL_GetClipRect(surface, &previous);
    SDL_Rect inside;
    // Returning here is possible because the surface's clip has not been changed yet.
    if (SDL_IntersectRect(&clip, &previous, &inside) == SDL_FALSE)
        return;
    SDL_SetClipRect(surface, &inside);
    m_Font.DrawText(surface, rect.left, rect.top + (rect.height - m_Font.GetHeight()) / 2, text, color);
    SDL_SetClipRect(surface, &previous);
}

// The caption is centred by handing DrawTextIn a rectangle of the text's own width: 30 pixels of
// text in an 80-pixel button start 25 pixels in. isDefault changes only the frame's colour, not
// what the Return key does.
void ConfigDialogView::DrawButton(SDL_Surface* surface, const DialogRect& rect, const std::string& text,
                                  bool isDefault)
{
    FillRect(surface, rect, 0xE1E1E1);
    FrameRect(surface, rect, isDefault ? kHighlightColor : kFrameColor);
    const int32_t textWidth = m_Font.MeasureText(text);
    DrawTextIn(surface, {rect.left + (rect.width - textWidth) / 2, rect.top, textWidth, rect.height}, text, kTextColor);
}

void ConfigDialogView::DrawDropDown(SDL_Surface* surface, const DialogRect& rect, const std::string& text)
{
    FillRect(surface, rect, kWindowColor);
    FrameRect(surface, rect, kFrameColor);
    // A square as wide as the control is high stays free at the right for the arrow.
    DrawTextIn(surface, {rect.left + 3, rect.top, rect.width - rect.height - 4, rect.height}, text, kTextColor);
    // The arrow: a small triangle at the right.
    const int32_t size = rect.height / 3;
    // For a height of 18 the size is 6 and the rows shrink from 12 pixels to 2, so the triangle
    // points down, centred in the free square.
    const int32_t centerX = rect.left + rect.width - rect.height / 2;
    const int32_t top = rect.top + (rect.height - size) / 2;
    for (int32_t row = 0; row < size; ++row)
        FillRect(surface, {centerX - (size - row), top + row, 2 * (size - row), 1}, kTextColor);
}

int32_t ConfigDialogView::OpenListCount() const
{
    if (m_OpenList == 1)
        return m_Model.GetResolutionCount();
    if (m_OpenList == 2)
        return ConfigDialogModel::kQualityLevelCount;
    return 0;
}

// The list hangs from the lower edge of its control and shows at most visibleItems entries, plus 2
// pixels of frame: two items of 18 pixels give a height of 38. DrawOpenList and OnMouseDown both
// use it, so a click meets the item that was drawn. Call it only while a list is open, since any
// value but 1 picks the quality control.
DialogRect ConfigDialogView::OpenListRect() const
{
    const DialogRect& control = m_OpenList == 1 ? m_Layout.resolutionList : m_Layout.qualityList;
    const int32_t shown = std::min(OpenListCount(), m_Layout.visibleItems);
    return {control.left, control.top + control.height, control.width, shown * m_Layout.itemHeight + 2};
}

void ConfigDialogView::DrawOpenList(SDL_Surface* surface)
{
    const DialogRect rect = OpenListRect();
    FillRect(surface, rect, kWindowColor);
    FrameRect(surface, rect, kFrameColor);
    const int32_t selected = m_OpenList == 1 ? m_Model.GetSelectedResolution() : m_Model.GetSelectedQuality();
    // Counted from the first item in view, so the loop stops at the end of the list.
    const int32_t shown = std::min(OpenListCount() - m_OpenListFirst, m_Layout.visibleItems);
    for (int32_t i = 0; i < shown; ++i)
    {
        const int32_t item = m_OpenListFirst + i;
        const DialogRect itemRect = {rect.left + 1, rect.top + 1 + i * m_Layout.itemHeight, rect.width - 2,
                                     m_Layout.itemHeight};
        const bool highlighted = item == selected;
        if (highlighted)
            FillRect(surface, itemRect, kHighlightColor);
        const std::string text =
            m_OpenList == 1 ? m_Model.GetResolutionText(item) : ConfigDialogModel::GetQualityName(item);
        DrawTextIn(surface, {itemRect.left + 3, itemRect.top, itemRect.width - 6, itemRect.height}, text,
                   highlighted ? kHighlightTextColor : kTextColor);
    }
}

// The heading fills the first line and the bindings start on the second, hence the i + 1 below.
// OnMouseDown and InputCellRect use the same arithmetic and have to change together with this.
void ConfigDialogView::DrawInputList(SDL_Surface* surface)
{
    const DialogRect& list = m_Layout.inputList;
    FillRect(surface, list, kWindowColor);
    FrameRect(surface, list, kFrameColor);
    const char* const columns[3] = {"Control", "Primary", "Secondary"};
    const int32_t left = list.left + 1;
    FillRect(surface, {left, list.top + 1, list.width - 2, m_Layout.rowHeight}, kFaceColor);
    for (int32_t column = 0; column < 3; ++column)
        DrawTextIn(surface, {left + column * m_Layout.columnWidth + 4, list.top + 1, m_Layout.columnWidth - 6,
                             m_Layout.rowHeight},
                   columns[column], kTextColor);
    const int32_t visibleRows = VisibleInputRows();
    for (int32_t i = 0; i < visibleRows && m_FirstRow + i < m_Bindings.GetRowCount(); ++i)
    {
        const int32_t row = m_FirstRow + i;
        const DialogRect rowRect = {left, list.top + 1 + (i + 1) * m_Layout.rowHeight, list.width - 2,
                                    m_Layout.rowHeight};
        const bool selected = row == m_SelectedRow;
        if (selected)
            FillRect(surface, rowRect, kHighlightColor);
        for (int32_t column = 0; column < 3; ++column)
            DrawTextIn(surface, {left + column * m_Layout.columnWidth + 4, rowRect.top, m_Layout.columnWidth - 6,
                                 rowRect.height},
                       m_Bindings.GetCellText(row, column), selected ? kHighlightTextColor : kTextColor);
    }
}

// Repaints the whole dialog from back to front each time, so no handler has to say which part
// changed. A null surface is ignored.
void ConfigDialogView::Draw(SDL_Surface* surface)
{
    if (surface == nullptr)
        return;
    // A null rectangle opens the clip to the whole surface; a narrower one left set would cut the
    // repaint.
    SDL_SetClipRect(surface, nullptr);
    FillRect(surface, {0, 0, surface->w, surface->h}, kFaceColor);
    if (m_Header != nullptr)
    {
        SDL_Rect target = {m_HeaderRect.left, m_HeaderRect.top, m_HeaderRect.width, m_HeaderRect.height};
        // The source has the control's size, so a picture larger than the control shows its top
        // left part, unscaled.
        SDL_Rect source = {0, 0, m_HeaderRect.width, m_HeaderRect.height};
        SDL_BlitSurface(m_Header->GetSurface(), &source, surface, &target);
    }

    const TabPages& pages = m_Layout.pages;
    FillRect(surface, m_Layout.tabControl, 0xFFFFFF);
    FrameRect(surface, m_Layout.tabControl, kFrameColor);
    for (int32_t tab = 0; tab < pages.GetCount(); ++tab)
    {
        const DialogRect& rect = m_Layout.tabs[tab];
        FillRect(surface, rect, pages.IsPageVisible(tab) ? 0xFFFFFF : kFaceColor);
        FrameRect(surface, rect, kFrameColor);
        DrawTextIn(surface, {rect.left + 6, rect.top, rect.width - 12, rect.height}, pages.GetTitle(tab), kTextColor);
    }

    if (pages.GetShownIndex() == kGraphicsPage)
    {
        DrawTextIn(surface, m_Layout.resolutionLabel, "Screen resolution", kTextColor);
        // With nothing selected the index is -1, for which the text getters return an empty
        // string, and the control is drawn blank.
        DrawDropDown(surface, m_Layout.resolutionList, m_Model.GetResolutionText(m_Model.GetSelectedResolution()));
        const DialogRect& check = m_Layout.windowedCheckBox;
        const DialogRect box = {check.left, check.top + (check.height - 11) / 2, 11, 11};
        FillRect(surface, box, kWindowColor);
        FrameRect(surface, box, kFrameColor);
        if (m_Model.IsWindowed())
            FillRect(surface, {box.left + 3, box.top + 3, 5, 5}, kTextColor);
        DrawTextIn(surface, {check.left + 16, check.top, check.width - 16, check.height}, "Windowed", kTextColor);
        DrawTextIn(surface, m_Layout.qualityLabel, "Graphics quality", kTextColor);
        DrawDropDown(surface, m_Layout.qualityList, ConfigDialogModel::GetQualityName(m_Model.GetSelectedQuality()));
    }
    else if (pages.GetShownIndex() == kInputPage)
    {
        DrawInputList(surface);
        DrawTextIn(surface, m_Layout.inputHint, "Double-click an entry to change it", kTextColor);
    }

    DrawButton(surface, m_Layout.playButton, "Play!", true);
    DrawButton(surface, m_Layout.quitButton, "Quit", false);
    DrawFocusFrame(surface);
    // Painted last because the list covers the controls below its own.
    if (m_OpenList != 0)
        DrawOpenList(surface);
}

// With m_FirstRow at 3, row 5 lies 5 - 3 + 1 = 3 lines down, after the heading and two rows. The
// row is not checked against the view, so a caller has to do that first, as GetFocusRect does.
DialogRect ConfigDialogView::InputCellRect(int32_t row, int32_t column) const
{
    const DialogRect& list = m_Layout.inputList;
    return {list.left + 1 + column * m_Layout.columnWidth, list.top + 1 + (row - m_FirstRow + 1) * m_Layout.rowHeight,
            m_Layout.columnWidth, m_Layout.rowHeight};
}

// Gives the rectangle that the dotted frame goes round for the current focus. It is mostly inset,
// so that the dots stay clear of the control's own border.
DialogRect ConfigDialogView::GetFocusRect() const
{
    auto inset = [](const DialogRect& rect, int32_t by) {
        return DialogRect{rect.left + by, rect.top + by, rect.width - 2 * by, rect.height - 2 * by};
    };
    switch (m_Focus)
    {
    case kFocusTabs:
        // The maximum keeps a negative page index away from the array.
        return inset(m_Layout.tabs[std::max(0, GetShownPage())], 2);
    case kFocusResolutionList:
    case kFocusQualityList:
    {
        // The text part, left of the arrow.
        const DialogRect& list = m_Focus == kFocusResolutionList ? m_Layout.resolutionList : m_Layout.qualityList;
        return {list.left + 2, list.top + 2, list.width - list.height - 2, list.height - 4};
    }
    case kFocusWindowed:
    {
        // Round the label, as the window system's check boxes show it.
        const DialogRect& check = m_Layout.windowedCheckBox;
        // Draw starts the label 16 pixels in. A frame that starts at 14 and is 4 wider than the
        // text leaves 2 pixels on either side, and the minimum keeps it inside the control.
        const int32_t width = std::min(m_Font.MeasureText("Windowed") + 4, check.width - 14);
        return {check.left + 14, check.top, width, check.height};
    }
    case kFocusInputList:
    {
        if (m_SelectedRow >= m_FirstRow && m_SelectedRow < m_FirstRow + VisibleInputRows())
            return inset(InputCellRect(m_SelectedRow, GetSelectedColumn()), 1);
        // No selected row in view: round the rows.
        const DialogRect& list = m_Layout.inputList;
        return {list.left + 2, list.top + 1 + m_Layout.rowHeight, list.width - 4,
                VisibleInputRows() * m_Layout.rowHeight};
    }
    case kFocusPlay:
        return inset(m_Layout.playButton, 3);
    case kFocusQuit:
        return inset(m_Layout.quitButton, 3);
    }
    // A focus without a case gets an empty rectangle, for which DrawFocusFrame draws nothing.
    return {0, 0, 0, 0};
}

void ConfigDialogView::DrawFocusFrame(SDL_Surface* surface)
{
    const DialogRect rect = GetFocusRect();
    if (rect.width < 2 || rect.height < 2)
        return;
    // Dotted, every other pixel; white on the selected row's highlight, black elsewhere.
    const bool onHighlight = m_Focus == kFocusInputList && m_SelectedRow >= m_FirstRow &&
                             m_SelectedRow < m_FirstRow + VisibleInputRows();
    const uint32_t color = onHighlight ? kHighlightTextColor : kTextColor;
    const int32_t right = rect.left + rect.width - 1;
    const int32_t bottom = rect.top + rect.height - 1;
    // Starting at the left edge, a width of 5 gets dots at 0, 2 and 4.
    for (int32_t x = rect.left; x <= right; x += 2)
    {
        FillRect(surface, {x, rect.top, 1, 1}, color);
        FillRect(surface, {x, bottom, 1, 1}, color);
    }
    for (int32_t y = rect.top; y <= bottom; y += 2)
    {
        FillRect(surface, {rect.left, y, 1, 1}, color);
        FillRect(surface, {right, y, 1, 1}, color);
    }
}

// Draws the lines one font height apart until the text is used up. A text without a line break
// comes out as one line, and a break at the very end adds no empty one.
void ConfigDialogView::DrawPrompt(SDL_Surface* surface, const std::string& text)
{
    if (surface == nullptr)
        return;
    SDL_SetClipRect(surface, nullptr);
    FillRect(surface, {0, 0, surface->w, surface->h}, kFaceColor);
    // The prompt's text has two lines ("\r\n" between them).
    std::string rest = text;
    int32_t top = m_Layout.promptText.top;
    while (!rest.empty())
    {
        const size_t end = rest.find("\r\n");
        // Without a break, end is npos and substr takes all that is left.
        const std::string line = rest.substr(0, end);
        DrawTextIn(surface, {m_Layout.promptText.left, top, m_Layout.promptText.width, m_Font.GetHeight()}, line,
                   kTextColor);
        top += m_Font.GetHeight();
        rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    }
}

// The order of the tests matters: an open list lies over the other controls and takes the click
// first, then come the buttons, the tabs and the shown page. On kRebind the row and column to
// change have been left in m_RebindRow and m_RebindColumn.
ConfigDialogView::Action ConfigDialogView::OnMouseDown(int32_t x, int32_t y, bool doubleClick)
{
    if (m_OpenList != 0)
    {
        const DialogRect list = OpenListRect();
        if (list.Contains(x, y))
        {
            // The 1 is the frame. With 18-pixel items and item 4 at the top, a click 40 pixels
            // down gives 4 + 39 / 18 = 6. The lower frame line can give one item too many, which
            // the minimum below keeps inside the list; with no resolutions it gives -1, which
            // selects none.
            const int32_t item = m_OpenListFirst + (y - list.top - 1) / m_Layout.itemHeight;
            if (m_OpenList == 1)
                m_Model.SelectResolution(std::min(item, m_Model.GetResolutionCount() - 1));
            else
                m_Model.SelectQuality(std::min(item, ConfigDialogModel::kQualityLevelCount - 1));
        }
        // Any click closes an open list; a click outside it does nothing else.
        m_OpenList = 0;
        return kRedraw;
    }
    if (m_Layout.playButton.Contains(x, y))
    {
        m_Focus = kFocusPlay;
        return kPlay;
    }
    if (m_Layout.quitButton.Contains(x, y))
    {
        m_Focus = kFocusQuit;
        return kQuit;
    }
    for (int32_t tab = 0; tab < m_Layout.pages.GetCount(); ++tab)
        if (m_Layout.tabs[tab].Contains(x, y))
        {
            // The focus frame moves to the tabs even when the page stays.
            const bool moved = m_Focus != kFocusTabs;
            m_Focus = kFocusTabs;
            // Select has to stand left of the ||: the other way round, a moved focus would skip
            // the call and the page would not change.
            return m_Layout.pages.Select(tab) || moved ? kRedraw : kNothing;
        }

    if (GetShownPage() == kGraphicsPage)
    {
        if (m_Layout.resolutionList.Contains(x, y) || m_Layout.qualityList.Contains(x, y))
        {
            const bool resolution = m_Layout.resolutionList.Contains(x, y);
            m_Focus = resolution ? kFocusResolutionList : kFocusQualityList;
            OpenList(resolution ? 1 : 2);
            return kRedraw;
        }
        if (m_Layout.windowedCheckBox.Contains(x, y))
        {
            m_Focus = kFocusWindowed;
            m_Model.SetWindowed(!m_Model.IsWindowed());
            return kRedraw;
        }
        return kNothing;
    }

    const DialogRect& list = m_Layout.inputList;
    if (GetShownPage() != kInputPage || !list.Contains(x, y))
        return kNothing;
    const bool focusMoved = m_Focus != kFocusInputList;
    m_Focus = kFocusInputList;
    const int32_t line = (y - list.top - 1) / m_Layout.rowHeight;
    if (line < 1)
        return focusMoved ? kRedraw : kNothing;
    const int32_t row = m_FirstRow + line - 1;
    if (row >= m_Bindings.GetRowCount())
        return focusMoved ? kRedraw : kNothing;
    m_SelectedRow = row;
    // The division can give 3 in the free strip at the right, which the test below keeps out of
    // m_SelectedColumn.
    const int32_t column = (x - list.left - 1) / m_Layout.columnWidth;
    // The binding column clicked is the one the keys rebind next.
    if (column == 1 || column == 2)
        m_SelectedColumn = column;
    if (doubleClick && m_Bindings.CanRebind(row, column))
    {
        // A double-click on either binding column of a key row names the secondary column when it
        // is the one clicked; a joystick row has only the primary.
        m_RebindRow = row;
        m_RebindColumn = column;
        return kRebind;
    }
    return kRedraw;
}

// Positive steps scroll towards the start, and the selection stays where it is. An open list takes
// the wheel wherever the pointer is; the input rows need the pointer over them. Offsets stop where
// the last page is still full: 20 resolutions with 8 in view end at 12.
ConfigDialogView::Action ConfigDialogView::OnMouseWheel(int32_t x, int32_t y, int32_t steps)
{
    if (m_OpenList != 0)
    {
        const int32_t last = std::max(0, OpenListCount() - m_Layout.visibleItems);
        m_OpenListFirst = std::max(0, std::min(last, m_OpenListFirst - steps));
        return kRedraw;
    }
    if (GetShownPage() == kInputPage && m_Layout.inputList.Contains(x, y))
    {
        // When all rows fit, this is 0 and the list cannot scroll.
        const int32_t last = std::max(0, m_Bindings.GetRowCount() - VisibleInputRows());
        m_FirstRow = std::max(0, std::min(last, m_FirstRow - steps));
        return kRedraw;
    }
    return kNothing;
}

void ConfigDialogView::OpenList(int32_t list)
{
    // Set first, because OpenListCount below depends on it.
    m_OpenList = list;
    // The selected item goes to the top unless that would leave empty lines at the end: item 15 of
    // 20 with 8 in view opens the list at 12. With no selection, -1, it opens at 0.
    const int32_t selected = m_OpenList == 1 ? m_Model.GetSelectedResolution() : m_Model.GetSelectedQuality();
    // The selection is in view when the list opens.
    m_OpenListFirst = std::max(0, std::min(selected, OpenListCount() - m_Layout.visibleItems));
}

// Serves both the open and the closed list and stops at either end without going round. From no
// selection, -1, a step down gives item 0, and a step up gives -2, which is raised to 0 as well.
void ConfigDialogView::StepListChoice(int32_t list, int32_t step)
{
    const int32_t count = list == 1 ? m_Model.GetResolutionCount() : ConfigDialogModel::kQualityLevelCount;
    if (count == 0)
        return;
    const int32_t current = list == 1 ? m_Model.GetSelectedResolution() : m_Model.GetSelectedQuality();
    const int32_t next = std::max(0, std::min(count - 1, current + step));
    if (list == 1)
        m_Model.SelectResolution(next);
    else
        m_Model.SelectQuality(next);
    // An open list scrolls so that the highlighted item stays in view.
    if (m_OpenList == list)
    {
        // Scrolls no further than needed: with items 0 to 7 in view, stepping to item 8 makes item
        // 1 the first.
        if (next < m_OpenListFirst)
            m_OpenListFirst = next;
        else if (next >= m_OpenListFirst + m_Layout.visibleItems)
            m_OpenListFirst = next - m_Layout.visibleItems + 1;
    }
}

// Counts the whole rows below the heading. A list 110 pixels high with 18-pixel rows has 108 / 18
// = 6 lines, one of them the heading, so 5 rows.
int32_t ConfigDialogView::VisibleInputRows() const
{
    return (m_Layout.inputList.height - 2) / m_Layout.rowHeight - 1;
}

// Accepts a row past either end, as the arrow keys produce, and takes the nearest one. The view
// then scrolls just far enough: row 7 below a view of 5 rows makes row 3 the first. With no rows
// at all, nothing changes.
void ConfigDialogView::SelectInputRow(int32_t row)
{
    const int32_t count = m_Bindings.GetRowCount();
    if (count == 0)
        return;
    m_SelectedRow = std::max(0, std::min(count - 1, row));
    if (m_SelectedRow < m_FirstRow)
        m_FirstRow = m_SelectedRow;
    else if (m_SelectedRow >= m_FirstRow + VisibleInputRows())
        m_FirstRow = m_SelectedRow - VisibleInputRows() + 1;
}

// m_SelectedColumn keeps the column the user last asked for, and this reduces it to the primary
// one where the row's secondary cannot be rebound. Passing over such a row therefore does not lose
// the choice for the next one.
int32_t ConfigDialogView::GetSelectedColumn() const
{
    return m_SelectedColumn == 2 && m_Bindings.CanRebind(m_SelectedRow, 2) ? 2 : 1;
}

// Walks the stops of the shown page in a ring, in the order the arrays give.
void ConfigDialogView::MoveFocus(bool backwards)
{
    static const Focus kGraphicsOrder[] = {kFocusTabs,        kFocusResolutionList, kFocusWindowed,
                                           kFocusQualityList, kFocusPlay,           kFocusQuit};
    static const Focus kInputOrder[] = {kFocusTabs, kFocusInputList, kFocusPlay, kFocusQuit};
    const bool graphics = GetShownPage() != kInputPage;
    const Focus* order = graphics ? kGraphicsOrder : kInputOrder;
    // Has to match the lengths of the two arrays above.
    const int32_t count = graphics ? 6 : 4;
    int32_t index = 0;
    while (index < count && order[index] != m_Focus)
        ++index;
    // A focus that is no stop of the shown page starts from the first one.
    if (index == count)
        index = backwards ? 0 : count - 1;
    // Adding count - 1 steps back without going below zero: from stop 0 of 6, (0 + 5) % 6 is 5,
    // the Quit button. A focus that is not on the page goes forwards to the tabs and backwards to
    // Quit.
    m_Focus = order[(index + (backwards ? count - 1 : 1)) % count];
    // The rows get the focus with a row selected, in view.
    if (m_Focus == kFocusInputList)
        SelectInputRow(m_SelectedRow < 0 ? 0 : m_SelectedRow);
}

// OnKeyDown calls this after it has dealt with Tab, an open list and Escape, so the cases here can
// assume that no list is open.
ConfigDialogView::Action ConfigDialogView::OnFocusedKey(uint32_t virtualKey)
{
    const bool press = virtualKey == VK_SPACE || virtualKey == VK_RETURN;
    const bool back = virtualKey == VK_UP || virtualKey == VK_LEFT;
    const bool forth = virtualKey == VK_DOWN || virtualKey == VK_RIGHT;
    switch (m_Focus)
    {
    case kFocusTabs:
    {
        const int32_t shown = GetShownPage();
        // Space and Return go round the tabs through the remainder. The arrows pass the
        // neighbouring index to Select as it is, even past the ends, and its answer decides
        // whether to redraw.
        int32_t next = shown;
        if (press)
            next = (shown + 1) % m_Layout.pages.GetCount();
        else if (back || forth)
            next = shown + (back ? -1 : 1);
        if (next == shown)
            return kNothing;
        return m_Layout.pages.Select(next) ? kRedraw : kNothing;
    }
    case kFocusResolutionList:
    case kFocusQualityList:
    {
        const int32_t list = m_Focus == kFocusResolutionList ? 1 : 2;
        if (press)
        {
            OpenList(list);
            return kRedraw;
        }
        if (virtualKey != VK_UP && virtualKey != VK_DOWN)
            return kNothing;
        // A closed list takes the next choice as the window system's drop-down lists do.
        StepListChoice(list, virtualKey == VK_UP ? -1 : 1);
        return kRedraw;
    }
    case kFocusWindowed:
        if (!press)
            return kNothing;
        m_Model.SetWindowed(!m_Model.IsWindowed());
        return kRedraw;
    case kFocusInputList:
        if (virtualKey == VK_UP || virtualKey == VK_DOWN)
        {
            if (m_Bindings.GetRowCount() == 0)
                return kNothing;
            // With no row selected, -1, Down gives row 0 and Up gives -2, which SelectInputRow
            // raises to 0.
            SelectInputRow(m_SelectedRow + (virtualKey == VK_UP ? -1 : 1));
            return kRedraw;
        }
        if (virtualKey == VK_LEFT || virtualKey == VK_RIGHT)
        {
            m_SelectedColumn = virtualKey == VK_LEFT ? 1 : 2;
            return kRedraw;
        }
        // The row is tested first, so that -1 does not reach CanRebind here.
        if (press && m_SelectedRow >= 0 && m_Bindings.CanRebind(m_SelectedRow, GetSelectedColumn()))
        {
            m_RebindRow = m_SelectedRow;
            m_RebindColumn = GetSelectedColumn();
            return kRebind;
        }
        return kNothing;
    case kFocusPlay:
        return press ? kPlay : kNothing;
    case kFocusQuit:
        return press ? kQuit : kNothing;
    }
    return kNothing;
}

// Escape quits only when no list is open; otherwise it closes the list. Return goes to the focused
// control and not to the default button, so on the check box it toggles "Windowed" and does not
// start the game.
ConfigDialogView::Action ConfigDialogView::OnKeyDown(uint32_t virtualKey, bool shiftHeld)
{
    if (virtualKey == VK_TAB)
    {
        // The focus leaves an open list closed: its selection is already the highlighted item.
        m_OpenList = 0;
        MoveFocus(shiftHeld);
        return kRedraw;
    }
    if (m_OpenList != 0)
    {
        switch (virtualKey)
        {
        // These keys only close the list. StepListChoice has already put each step into the model,
        // so Escape does not bring the earlier choice back.
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_SPACE:
            m_OpenList = 0;
            return kRedraw;
        case VK_UP:
        case VK_DOWN:
            StepListChoice(m_OpenList, virtualKey == VK_UP ? -1 : 1);
            return kRedraw;
        // Other keys are swallowed while a list is open and do not reach the focused control.
        default:
            return kNothing;
        }
    }
    if (virtualKey == VK_ESCAPE)
        return kQuit;
    return OnFocusedKey(virtualKey);
}
