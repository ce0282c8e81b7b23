#pragma once

// The tabs of a tabbed dialog: one page per tab, laid out inside the tab control's display area,
// one shown at a time. Pages are not themed (no visual styles here), so every page is made and
// shown the same way on a plain background. Positions are the dialog's client pixels.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct DialogRect
{
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;

    bool Contains(int32_t x, int32_t y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

// Where the tabs sit on the control, as the control's style bits say.
enum TabControlStyle
{
    kTabStyleTop = 0,
    kTabStyleBottom = 0x0002,
    kTabStyleVertical = 0x0080,
};

// The area the pages fill: the control's rectangle less its tabs and frame. The tab size is that
// of the first tab. Tabs on the right (bottom and vertical), on the left (vertical), at the bottom
// or at the top.
DialogRect ComputeTabDisplayArea(const DialogRect& control, uint32_t style, int32_t tabWidth, int32_t tabHeight);

// A page keeps its size: placed at the area's top-left, and centred in a direction in which it is
// smaller than the area (halves truncated); a larger page is not shrunk.
DialogRect PlaceTabPage(const DialogRect& area, int32_t pageWidth, int32_t pageHeight);

struct TabPageTemplate
{
    std::string title;
    int32_t width;
    int32_t height;
};

class TabPages
{
public:
    // No tabs until Create.
    TabPages() = default;

    // One tab per template, in order; pages placed in the control's display area; the initial
    // page shown (none when the index is outside the list).
    void Create(const DialogRect& control, uint32_t style, int32_t tabWidth, int32_t tabHeight,
                const std::vector<TabPageTemplate>& templates, int32_t initialIndex);
    // The tab change: the shown page is hidden and the new one shown. False for an index outside
    // the list, which changes nothing.
    bool Select(int32_t index);
    void Destroy();

    int32_t GetCount() const { return static_cast<int32_t>(m_Pages.size()); }
    // -1 when no page is shown.
    int32_t GetShownIndex() const { return m_ShownIndex; }
    const std::string& GetTitle(int32_t index) const { return m_Pages[index].title; }
    const DialogRect& GetPageRect(int32_t index) const { return m_Pages[index].rect; }
    bool IsPageVisible(int32_t index) const { return index == m_ShownIndex; }

private:
    struct Page
    {
        std::string title;
        DialogRect rect;
    };
    std::vector<Page> m_Pages;
    int32_t m_ShownIndex = -1;
};
