/*
 * Works out where a tabbed dialog's pages go and remembers which one is shown. Create empties the
 * list, computes the display area once, centres or pins each template's page in it and then
 * selects the initial one. Select only moves an index; nothing here draws or opens a window.
 */
#include "PlatformDependent/ConfigDialog/TabPages.h"

DialogRect ComputeTabDisplayArea(const DialogRect& control, uint32_t style, int32_t tabWidth, int32_t tabHeight)
{
    DialogRect area = control;
    const bool bottom = (style & kTabStyleBottom) != 0;
    const bool vertical = (style & kTabStyleVertical) != 0;
    if (bottom && vertical)
    {
        area.top += 6;
        area.left += 4;
        area.height -= 12;
        area.width -= tabWidth + 12;
    }
    else if (vertical)
    {
        area.top += 6;
        area.height -= 12;
        area.left += tabWidth + 4;
        area.width -= tabWidth + 12;
    }
    else if (bottom)
    {
        area.left += 4;
        area.width -= 12;
        area.top += 6;
        area.height -= tabHeight + 16;
    }
    else
    {
        area.left += 4;
        area.width -= 12;
        // With 20-pixel tabs on a 300 by 200 control at 0,0 the area is 288 by 164 at 4,26.
        area.top += tabHeight + 6;
        area.height -= tabHeight + 16;
    }
    return area;
}

DialogRect PlaceTabPage(const DialogRect& area, int32_t pageWidth, int32_t pageHeight)
{
    DialogRect page = {area.left, area.top, pageWidth, pageHeight};
    if (pageWidth < area.width)
        page.left += (area.width - pageWidth) / 2;
    if (pageHeight < area.height)
        page.top += (area.height - pageHeight) / 2;
    return page;
}

void TabPages::Create(const DialogRect& control, uint32_t style, int32_t tabWidth, int32_t tabHeight,
                      const std::vector<TabPageTemplate>& templates, int32_t initialIndex)
{
    // This also resets the shown index to -1, so an initial index that Select refuses leaves no
    // page shown instead of an index from the previous list.
    Destroy();
    const DialogRect area = ComputeTabDisplayArea(control, style, tabWidth, tabHeight);
    for (const TabPageTemplate& page : templates)
        m_Pages.push_back(Page{page.title, PlaceTabPage(area, page.width, page.height)});
    Select(initialIndex);
}

bool TabPages::Select(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return false;
    m_ShownIndex = index;
    return true;
}

void TabPages::Destroy()
{
    m_Pages.clear();
    m_ShownIndex = -1;
}
