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
} // namespace
