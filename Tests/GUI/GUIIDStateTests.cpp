// Control-ID lists: a control keeps its ID from one event to the next while the same controls ask
// in the same order; new hints and hints stored with ID 0 take new IDs from the one counter.

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GUI/GUIIDState.h"

TEST(GUIIDStateTest, ControlsKeepTheirIDsAcrossEventsAndNewOnesTakeTheNextID)
{
    GUIIDState ids;
    MonoBehaviourGUIState list;
    // First event: three controls, two with the same hint.
    const int32_t hints[] = {7, 9, 7};
    std::vector<int32_t> first;
    for (int32_t hint : hints)
        first.push_back(CalculateNextFromHintList(list, hint, ids));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), first);
    EXPECT_EQ(3, list.state);

    // The next event asks again in the same order: the same IDs, nothing new.
    ResetIDListIndex(list);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(first[i], CalculateNextFromHintList(list, hints[i], ids)) << i;
    EXPECT_EQ(4, ids.PeekNextControlID());

    struct Case
    {
        const char* what;
        int32_t cursor;
        int32_t hint;
        int32_t id;
        int32_t cursorAfter;
    };
    // The list is now (7, 1), (9, 2), (7, 3), and grows with each new ID.
    const Case cases[] = {
        {"found after the cursor", 1, 7, 3, 3},
        {"not found from the cursor on: a new ID at the end", 2, 9, 4, 4},
        {"a new hint", 0, 42, 5, 5},
        {"a negative cursor searches from the start", -3, 9, 2, 2},
        {"a cursor past the end finds nothing", 99, 7, 6, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        list.state = c.cursor;
        EXPECT_EQ(c.id, CalculateNextFromHintList(list, c.hint, ids));
        EXPECT_EQ(c.cursorAfter, list.state);
    }

    // A pair stored with ID 0 (an odd managed list) hands out a new ID, appended.
    list.controlIDs = {5, 0};
    list.state = 0;
    EXPECT_EQ(7, CalculateNextFromHintList(list, 5, ids));
    EXPECT_EQ((std::vector<int32_t>{5, 0, 5, 7}), list.controlIDs);
    EXPECT_EQ(2, list.state);
}

TEST(GUIIDStateTest, SkipToControlIDMovesTheCursorOnlyToAnIDFromTheCursorOn)
{
    GUIIDState ids;
    MonoBehaviourGUIState list;
    for (int32_t hint : {1, 2, 3, 4})
        CalculateNextFromHintList(list, hint, ids);
    list.state = 1;
    SkipToControlID(list, 3);
    EXPECT_EQ(2, list.state);
    SkipToControlID(list, 1);
    EXPECT_EQ(2, list.state) << "before the cursor";
    SkipToControlID(list, 99);
    EXPECT_EQ(2, list.state);
}
