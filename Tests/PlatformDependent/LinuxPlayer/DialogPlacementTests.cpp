/*
 * Runs CenterWindowOnParent over a table of reference rectangles and dialog sizes, comparing both
 * output coordinates with precomputed ones.
 */
#include "PlatformDependent/LinuxPlayer/DialogPlacement.h"

#include <gtest/gtest.h>

#include <climits>

TEST(DialogPlacementTest, DialogIsCentredOnItsReference)
{
    struct Case
    {
        // Initialised as left, top, width, height; the last two are sizes, not right and bottom
        // edges.
        DialogReferenceRect reference;
        int width;
        int height;
        int left;
        int top;
    };
    // Second row: 100 + (801 - 400) / 2 = 300, the odd pixel dropped. In the last row the sum
    // exceeds int, so INT_MAX is expected.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 400, 300, 760, 390},
        {{100, 50, 801, 601}, 400, 300, 300, 200},
        // Larger than the reference: it starts before it, the halves truncated toward zero.
        {{0, 0, 100, 100}, 301, 201, -100, -50},
        {{-1920, 0, 1920, 1080}, 400, 300, -1160, 390},
        // Absurd sizes do not overflow.
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases)
    {
        int left = 0;
        int top = 0;
        CenterWindowOnParent(c.reference, c.width, c.height, left, top);
        EXPECT_EQ(c.left, left) << c.reference.left << "," << c.width;
        EXPECT_EQ(c.top, top) << c.reference.top << "," << c.height;
    }
}
