#include <gtest/gtest.h>

#include <cstdint>

#include "Runtime/Serialize/InstanceIDSet.h"

namespace
{
// Room made for a file's IDs keeps what the set holds, and the set answers as before for the IDs
// of this batch and, after Clear, of the next.
TEST(InstanceIDSet, ReserveKeepsTheIDsAndTheAnswers)
{
    InstanceIDSet set;
    for (int32_t id = 2; id <= 200; id += 2)
        ASSERT_TRUE(set.Insert(id));
    set.Reserve(50000);
    EXPECT_EQ(100u, set.GetCount());
    for (int32_t id = 2; id <= 200; id += 2)
        EXPECT_TRUE(set.Contains(id)) << id;
    EXPECT_FALSE(set.Contains(3));
    for (int32_t id = -2; id >= -100000; id -= 2)
        ASSERT_TRUE(set.Insert(id));
    EXPECT_FALSE(set.Insert(-2));
    EXPECT_EQ(50100u, set.GetCount());
    EXPECT_TRUE(set.Contains(-100000));
    set.Reserve(0);
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.Contains(-2));
    EXPECT_FALSE(set.Contains(2));
    EXPECT_TRUE(set.Insert(2));
}

// A window answers for every other ID of its block only; IDs beside it (odd offsets, before,
// after) go to the table, and Clear forgets both and drops the window.
TEST(InstanceIDSet, WindowKeepsItsBlockAndTheTableTheRest)
{
    InstanceIDSet set;
    set.ReserveWithWindow(1000, 10, 10);
    ASSERT_TRUE(set.HasWindow());
    struct Case
    {
        int32_t id;
        bool inWindow;
    };
    const Case cases[] = {{1000, true}, {1018, true}, {1001, false}, {998, false}, {1020, false}, {-5, false}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(set.Contains(c.id)) << c.id;
        EXPECT_TRUE(set.Insert(c.id)) << c.id;
        EXPECT_FALSE(set.Insert(c.id)) << c.id;
        EXPECT_TRUE(set.Contains(c.id)) << c.id;
    }
    EXPECT_EQ(6u, set.GetCount());
    EXPECT_FALSE(set.Contains(1002));
    // The table grows past its first size with the window in place.
    for (int32_t id = 5001; id < 5001 + 2 * 200; id += 2)
        ASSERT_TRUE(set.Insert(id));
    EXPECT_TRUE(set.Contains(1018));
    EXPECT_TRUE(set.Contains(1001));
    EXPECT_EQ(206u, set.GetCount());
    set.Clear();
    EXPECT_FALSE(set.HasWindow());
    EXPECT_TRUE(set.IsEmpty());
    for (const Case& c : cases)
        EXPECT_FALSE(set.Contains(c.id)) << c.id;
}

// A set that holds IDs takes no window (one of them could lie in it), nor does a block far larger
// than the IDs expected; both still answer for everything inserted.
TEST(InstanceIDSet, WindowOnlyForAnEmptySetAndADenseBlock)
{
    InstanceIDSet set;
    ASSERT_TRUE(set.Insert(1004));
    set.ReserveWithWindow(1000, 10, 10);
    EXPECT_FALSE(set.HasWindow());
    EXPECT_TRUE(set.Contains(1004));
    EXPECT_FALSE(set.Insert(1004));
    set.Clear();
    set.ReserveWithWindow(2, 1u << 30, 10);
    EXPECT_FALSE(set.HasWindow());
    EXPECT_TRUE(set.Insert(2));
    EXPECT_TRUE(set.Contains(2));
    set.Clear();
    set.ReserveWithWindow(2, 0, 10);
    EXPECT_FALSE(set.HasWindow());
    // The highest IDs: no overflow at the window's far end.
    set.ReserveWithWindow(INT32_MAX - 4, 3, 3);
    ASSERT_TRUE(set.HasWindow());
    EXPECT_TRUE(set.Insert(INT32_MAX - 4));
    EXPECT_TRUE(set.Insert(INT32_MAX));
    EXPECT_TRUE(set.Insert(INT32_MAX - 1));
    EXPECT_TRUE(set.Contains(INT32_MAX));
    EXPECT_FALSE(set.Contains(INT32_MAX - 2));
}
} // namespace
