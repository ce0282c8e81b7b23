/*
 * Checks the mapping between places in serialized files, given as a file index and a local ID, and
 * instance IDs. A place gets an ID the first time it is asked for, and that ID then leads back to
 * the place until it is removed. Each test builds its own Remapper, so numbering starts afresh
 * unless RaiseLastPersistentID moves it. IDs go up in steps of two, either one by one through map
 * entries or by formula inside a preallocated block. At the upper end of the 32-bit range, 0 or
 * false stands for a refusal.
 */
#include "Runtime/Serialize/Remapper.h"

#include <gtest/gtest.h>

#include <limits>

#include "Tests/TestSupport/LogCapture.h"

namespace
{
TEST(RemapperTest, PlacesGetIDsInOrderOfFirstUseAndMapBothWays)
{
    Remapper remapper;
    EXPECT_EQ(2, remapper.ObjectKeyToInstanceID({3, 7}));
    EXPECT_EQ(4, remapper.ObjectKeyToInstanceID({0, 7}));
    EXPECT_EQ(2, remapper.ObjectKeyToInstanceID({3, 7}));
    SerializedObjectKey key;
    ASSERT_TRUE(remapper.InstanceIDToObjectKey(4, key));
    EXPECT_EQ(0, key.serializedFileIndex);
    EXPECT_EQ(7, key.localID);
    // A failed lookup resets the key to file index -1 and local ID 0, so the 0 and 7 of the lookup
    // before must not survive.
    EXPECT_FALSE(remapper.InstanceIDToObjectKey(6, key));
    EXPECT_EQ(-1, key.serializedFileIndex);
    EXPECT_EQ(0, key.localID);
}

TEST(RemapperTest, ThePreallocatedBlockNumbersItsFileByFormulaUntilClosed)
{
    Remapper remapper;
    remapper.RaiseLastPersistentID(10000);
    ASSERT_TRUE(remapper.OpenPreallocatedRange(5, 40));
    // The block starts two past the last ID, at 10000 + 2, and ends at 10002 + 2 * 40 = 10082.
    // Local ID 7 therefore gets 10002 + 2 * 7 = 10016.
    EXPECT_EQ(10002, remapper.GetPreallocatedRangeStart());
    EXPECT_EQ(10082, remapper.GetPreallocatedRangeEnd());
    EXPECT_EQ(10082, remapper.GetLastPersistentID());
    EXPECT_EQ(10016, remapper.ObjectKeyToInstanceID({5, 7}));
    SerializedObjectKey key;
    ASSERT_TRUE(remapper.InstanceIDToObjectKey(10016, key));
    EXPECT_EQ(5, key.serializedFileIndex);
    EXPECT_EQ(7, key.localID);
    EXPECT_EQ(0u, remapper.GetMappedCount()) << "block IDs have no map entries";
    // Places of other files still get IDs after the block.
    EXPECT_EQ(10084, remapper.ObjectKeyToInstanceID({6, 1}));
    // A local ID outside the block would collide with IDs given out before or after it.
    EXPECT_EQ(0, remapper.ObjectKeyToInstanceID({5, 41}));
    EXPECT_EQ(0, remapper.ObjectKeyToInstanceID({5, -1}));
    EXPECT_EQ(0, remapper.ObjectKeyToInstanceID({5, std::numeric_limits<int32_t>::max()}));

    remapper.ClosePreallocatedRange();
    EXPECT_FALSE(remapper.HasPreallocatedRange());
    EXPECT_FALSE(remapper.InstanceIDToObjectKey(10016, key));
}

TEST(RemapperTest, ABlockThatWouldPassTheLargestIDIsRefused)
{
    const int32_t largest = std::numeric_limits<int32_t>::max();
    const struct
    {
        int32_t lastID;
        int32_t largestLocalID;
        bool accepted;
    } cases[] = {
        {0, (largest - 2) / 2, true},          // ends at 2147483646
        {0, (largest - 2) / 2 + 1, false},     // would end at 2147483648
        {10000, largest, false},
        {largest - 1, 0, false},               // even an empty block starts past the end
        {largest - 3, 0, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.lastID) + " + block of " + std::to_string(test.largestLocalID));
        Remapper remapper;
        remapper.RaiseLastPersistentID(test.lastID);
        EXPECT_EQ(test.accepted, remapper.OpenPreallocatedRange(1, test.largestLocalID));
        EXPECT_EQ(test.accepted, remapper.HasPreallocatedRange());
        if (!test.accepted)
        {
            EXPECT_EQ(test.lastID, remapper.GetLastPersistentID());
        }
        // A sum that wrapped around would leave a negative last ID.
        EXPECT_GT(remapper.GetLastPersistentID(), -1);
    }
}

TEST(RemapperTest, NoIDIsGivenOutPastTheLargestOne)
{
    LogCapture log;
    Remapper remapper;
    // From here one step of two is left, so the first place gets an ID and the second gets 0,
    // while the first keeps its own.
    remapper.RaiseLastPersistentID(std::numeric_limits<int32_t>::max() - 3);
    EXPECT_EQ(std::numeric_limits<int32_t>::max() - 1, remapper.ObjectKeyToInstanceID({0, 1}));
    EXPECT_EQ(0, remapper.ObjectKeyToInstanceID({0, 2}));
    EXPECT_TRUE(log.Contains("No instance IDs are left for objects of serialized files"));
    EXPECT_EQ(std::numeric_limits<int32_t>::max() - 1, remapper.ObjectKeyToInstanceID({0, 1}));
}

TEST(RemapperTest, RemovingPlacesForgetsBothDirections)
{
    Remapper remapper;
    const int32_t a = remapper.ObjectKeyToInstanceID({1, 1});
    const int32_t b = remapper.ObjectKeyToInstanceID({2, 9});
    const int32_t c = remapper.ObjectKeyToInstanceID({2, -3});
    const int32_t d = remapper.ObjectKeyToInstanceID({3, 1});
    remapper.Remove(a);
    remapper.Remove(12345);
    SerializedObjectKey key;
    EXPECT_FALSE(remapper.InstanceIDToObjectKey(a, key));
    // A removed place gets a new ID when it is asked for again, not its old one.
    EXPECT_NE(a, remapper.ObjectKeyToInstanceID({1, 1}));

    // The negative local ID sorts first, so c comes before b although b was numbered earlier.
    std::vector<int32_t> ids;
    remapper.CollectInstanceIDsOfFile(2, ids);
    EXPECT_EQ(std::vector<int32_t>({c, b}), ids) << "in local-ID order";

    int visited = 0;
    remapper.RemoveFile(2, [&visited](const SerializedObjectKey& removed) {
        EXPECT_EQ(2, removed.serializedFileIndex);
        ++visited;
    });
    EXPECT_EQ(2, visited);
    EXPECT_FALSE(remapper.InstanceIDToObjectKey(b, key));
    EXPECT_FALSE(remapper.InstanceIDToObjectKey(c, key));
    EXPECT_TRUE(remapper.InstanceIDToObjectKey(d, key));
}
} // namespace
