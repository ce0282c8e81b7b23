/*
 * Checks the arithmetic that places tab pages, then the switching between them. The display area
 * is what the tabs leave of the control, and a page is centred inside that area.
 */
#include <gtest/gtest.h>

#include "PlatformDependent/ConfigDialog/TabPages.h"

namespace
{
void ExpectRect(const DialogRect& expected, const DialogRect& actual, const char* name)
{
    EXPECT_EQ(expected.left, actual.left) << name;
    EXPECT_EQ(expected.top, actual.top) << name;
    EXPECT_EQ(expected.width, actual.width) << name;
    EXPECT_EQ(expected.height, actual.height) << name;
}

TEST(TabPagesTest, TheDisplayAreaLeavesOutTheTabsOnEachSide)
{
    const DialogRect control = {10, 20, 300, 200};
    const int tabWidth = 50;
    const int tabHeight = 18;
    struct Case
    {
        const char* name;
        uint32_t style;
        DialogRect area;
    };
    // With tabs on top, 18 for the tab and 6 more put the area's top at 20 + 18 + 6 = 44, and its
    // height is 200 - 18 - 16 = 166. Vertical tabs take their 50 from the width instead: 300 - 50
    // - 12 = 238.
    const Case cases[] = {
        {"top", kTabStyleTop, {14, 44, 288, 166}},
        {"bottom", kTabStyleBottom, {14, 26, 288, 166}},
        {"left", kTabStyleVertical, {64, 26, 238, 188}},
        {"right", kTabStyleBottom | kTabStyleVertical, {14, 26, 238, 188}},
    };
    for (const Case& c : cases)
        ExpectRect(c.area, ComputeTabDisplayArea(control, c.style, tabWidth, tabHeight), c.name);
}

TEST(TabPagesTest, APageIsCentredWhereSmallerAndNeverShrunk)
{
    const DialogRect area = {14, 44, 288, 166};
    // Half of the spare space goes before the page, rounded down: (166 - 145) / 2 gives 10, so the
    // top is 44 + 10 = 54. A page larger than the area keeps the area's corner and its own size.
    ExpectRect({14, 54, 287, 145}, PlaceTabPage(area, 287, 145), "smaller");
    ExpectRect({14, 44, 400, 300}, PlaceTabPage(area, 400, 300), "larger");
    ExpectRect({14, 103, 300, 47}, PlaceTabPage(area, 300, 47), "wider, lower");
}

TEST(TabPagesTest, PagesSwitchWithTheTabsAndNoTemplatesMakeNoTabs)
{
    TabPages pages;
    pages.Create({0, 0, 300, 200}, kTabStyleTop, 50, 18, {}, 0);
    EXPECT_EQ(0, pages.GetCount());
    EXPECT_EQ(-1, pages.GetShownIndex());

    pages.Create({0, 0, 300, 200}, kTabStyleTop, 50, 18, {{"Graphics", 200, 50}, {"Input", 280, 120}}, 0);
    ASSERT_EQ(2, pages.GetCount());
    EXPECT_EQ("Input", pages.GetTitle(1));
    EXPECT_TRUE(pages.IsPageVisible(0));
    EXPECT_TRUE(pages.Select(1));
    EXPECT_FALSE(pages.IsPageVisible(0));
    EXPECT_TRUE(pages.IsPageVisible(1));
    // An index past the last page is refused and the shown page stays.
    EXPECT_FALSE(pages.Select(2));
    EXPECT_EQ(1, pages.GetShownIndex());
    pages.Destroy();
    EXPECT_EQ(0, pages.GetCount());
}
} // namespace
