#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"

namespace
{
// The map only stores the pointers; these are never dereferenced.
Object* FakeObject(int32_t key)
{
    return reinterpret_cast<Object*>(static_cast<uintptr_t>(static_cast<uint32_t>(key)) * 16 + 16);
}

// Even IDs whose probe sequences start at the same bucket of a 32-bucket table.
std::vector<int32_t> CollidingKeys(int count)
{
    std::vector<int32_t> keys;
    const uint32_t wanted = InstanceIDMap::HashInstanceID(2) & 31;
    for (int32_t key = 2; static_cast<int>(keys.size()) < count; key += 2)
    {
        if ((InstanceIDMap::HashInstanceID(key) & 31) == wanted)
            keys.push_back(key);
    }
    return keys;
}

TEST(InstanceIDMap, HashIsJenkinsIntegerHash)
{
    // Worked through the six steps separately, modulo 2^32.
    EXPECT_EQ(0x6B4ED927u, InstanceIDMap::HashInstanceID(0));
    EXPECT_EQ(0xB48681B6u, InstanceIDMap::HashInstanceID(1));
    EXPECT_EQ(0x8A5E3B9Bu, InstanceIDMap::HashInstanceID(-12));
}

TEST(InstanceIDMap, StartsEmptyWithThirtyTwoBuckets)
{
    InstanceIDMap map;
    EXPECT_EQ(32u, map.GetBucketCount());
    EXPECT_EQ(0u, map.GetLiveCount());
    EXPECT_EQ(16u, map.GetGrowThreshold());
    EXPECT_EQ(6u, map.GetShrinkThreshold());
    EXPECT_EQ(nullptr, map.Find(0));
    EXPECT_EQ(nullptr, map.Find(-12));
    EXPECT_TRUE(map.begin() == map.end());
}

TEST(InstanceIDMap, SeventeenthEntryGrowsTheTableToSixtyFourBuckets)
{
    InstanceIDMap map;
    for (int32_t i = 1; i <= 16; ++i)
        ASSERT_TRUE(map.Insert(-10 - 2 * i, FakeObject(i)));
    EXPECT_EQ(32u, map.GetBucketCount());
    ASSERT_TRUE(map.Insert(-1000, FakeObject(17)));
    EXPECT_EQ(64u, map.GetBucketCount());
    EXPECT_EQ(17u, map.GetLiveCount());
    for (int32_t i = 1; i <= 16; ++i)
        EXPECT_EQ(FakeObject(i), map.Find(-10 - 2 * i));
    EXPECT_EQ(FakeObject(17), map.Find(-1000));
}

TEST(InstanceIDMap, ShrinksAtTheNextInsertOnceFewerThanAFifthAreLive)
{
    InstanceIDMap map;
    for (int32_t i = 1; i <= 100; ++i)
        map.Insert(2 * i, FakeObject(i));
    ASSERT_EQ(256u, map.GetBucketCount());

    // 40 live in 256 buckets is below the shrink threshold of 51, but nothing moves until an insert.
    for (int32_t i = 41; i <= 100; ++i)
        ASSERT_TRUE(map.Erase(2 * i));
    EXPECT_EQ(256u, map.GetBucketCount());
    map.Insert(1000, FakeObject(1000));
    EXPECT_EQ(128u, map.GetBucketCount());
    EXPECT_EQ(0u, map.GetDeletedCount());
    EXPECT_EQ(41u, map.GetLiveCount());

    // Halving continues while the result stays above 32 and a fifth of it exceeds the live count.
    for (int32_t i = 5; i <= 40; ++i)
        map.Erase(2 * i);
    map.Erase(1000);
    map.Insert(1002, FakeObject(1002));
    EXPECT_EQ(32u, map.GetBucketCount());

    // Never below 32 buckets.
    for (int32_t i = 1; i <= 4; ++i)
        map.Erase(2 * i);
    map.Insert(1004, FakeObject(1004));
    EXPECT_EQ(32u, map.GetBucketCount());
    EXPECT_EQ(FakeObject(1002), map.Find(1002));
    EXPECT_EQ(FakeObject(1004), map.Find(1004));
    EXPECT_EQ(2u, map.GetLiveCount());
}

// A file's objects go in after one rebuild sized for them, even into a table that emptied a
// moment ago (which would otherwise shrink first and then double again and again).
TEST(InstanceIDMap, ReserveSizesTheTableOnceForTheComingEntries)
{
    InstanceIDMap map;
    for (int32_t i = 1; i <= 100; ++i)
        map.Insert(2 * i, FakeObject(i));
    for (int32_t i = 3; i <= 100; ++i)
        map.Erase(2 * i);
    ASSERT_EQ(256u, map.GetBucketCount());

    map.Reserve(1000);
    EXPECT_EQ(2048u, map.GetBucketCount());
    EXPECT_EQ(0u, map.GetDeletedCount());
    for (int32_t i = 1; i <= 1000; ++i)
    {
        ASSERT_TRUE(map.Insert(-10 - 2 * i, FakeObject(i)));
        ASSERT_EQ(2048u, map.GetBucketCount()) << "rebuilt at insert " << i;
    }
    EXPECT_EQ(1002u, map.GetLiveCount());
    EXPECT_EQ(FakeObject(1), map.Find(2));
    EXPECT_EQ(FakeObject(2), map.Find(4));
    EXPECT_EQ(FakeObject(1000), map.Find(-2010));
    // Room enough already: nothing moves; an erase afterwards lets the table shrink again.
    map.Reserve(10);
    EXPECT_EQ(2048u, map.GetBucketCount());
    for (int32_t i = 1; i <= 1000; ++i)
        map.Erase(-10 - 2 * i);
    map.Insert(7, FakeObject(7));
    EXPECT_EQ(32u, map.GetBucketCount());
    EXPECT_EQ(3u, map.GetLiveCount());
}

// A map that keeps its size (the process-wide one) never shrinks: a large level gone and back
// finds its table still there. Markers are still cleared by rebuilds at the same size.
TEST(InstanceIDMap, AMapThatKeepsItsSizeNeverShrinks)
{
    InstanceIDMap map;
    map.SetKeepsItsSize(true);
    for (int32_t i = 1; i <= 100; ++i)
        map.Insert(2 * i, FakeObject(i));
    ASSERT_EQ(256u, map.GetBucketCount());
    for (int32_t i = 3; i <= 100; ++i)
        map.Erase(2 * i);
    map.Insert(1000, FakeObject(1000));
    map.Reserve(10);
    EXPECT_EQ(256u, map.GetBucketCount());

    // Churn fills the table with markers; rebuilding them away keeps the size.
    int32_t next = -12;
    for (int step = 0; step < 1000; ++step, next -= 2)
    {
        ASSERT_TRUE(map.Insert(next, FakeObject(next)));
        ASSERT_TRUE(map.Erase(next));
        ASSERT_EQ(256u, map.GetBucketCount()) << "step " << step;
        ASSERT_LE(map.GetElementCount(), map.GetGrowThreshold());
    }
    EXPECT_EQ(3u, map.GetLiveCount());
    EXPECT_EQ(FakeObject(1), map.Find(2));
    EXPECT_EQ(FakeObject(1000), map.Find(1000));

    // It still grows.
    map.Reserve(1000);
    EXPECT_EQ(2048u, map.GetBucketCount());
}

// A table of a megabyte and more lives on a mapping of its own; it behaves the same, through
// growth and the map's end.
TEST(InstanceIDMap, ALargeTableWorksAsASmallOne)
{
    InstanceIDMap map;
    map.Reserve(100000);
    ASSERT_GE(map.GetBucketCount() * sizeof(InstanceIDMap::Entry), 1024u * 1024u);
    for (int32_t i = 1; i <= 100000; ++i)
        ASSERT_TRUE(map.Insert(-10 - 2 * i, FakeObject(i)));
    for (int32_t i = 1; i <= 100000; i += 7)
        ASSERT_EQ(FakeObject(i), map.Find(-10 - 2 * i));
    map.Reserve(200000);
    EXPECT_EQ(FakeObject(99999), map.Find(-10 - 2 * 99999));
    EXPECT_EQ(100000u, map.GetLiveCount());
}

// The erase count tells a caller whether pointers it found earlier still stand.
TEST(InstanceIDMap, EraseCountGrowsWithEveryEntryErasedAndOnlyThen)
{
    InstanceIDMap map;
    map.Insert(2, FakeObject(1));
    map.Insert(4, FakeObject(2));
    const uint64_t start = map.GetEraseCount();
    map.Insert(6, FakeObject(3));
    map.Reserve(500);
    EXPECT_FALSE(map.Erase(8));
    EXPECT_FALSE(map.EraseEntry(4, FakeObject(9)));
    EXPECT_EQ(start, map.GetEraseCount());
    EXPECT_TRUE(map.Erase(2));
    EXPECT_TRUE(map.EraseEntry(4, FakeObject(2)));
    EXPECT_EQ(start + 2, map.GetEraseCount());
}

TEST(InstanceIDMap, ErasedBucketIsPassedByLookupsAndReusedByInserts)
{
    const std::vector<int32_t> keys = CollidingKeys(3);
    InstanceIDMap map;
    map.Insert(keys[0], FakeObject(keys[0]));
    map.Insert(keys[1], FakeObject(keys[1]));
    ASSERT_TRUE(map.Erase(keys[0]));
    EXPECT_EQ(1u, map.GetDeletedCount());
    EXPECT_EQ(2u, map.GetElementCount());

    // keys[1] sits after the deleted bucket on the same probe sequence.
    EXPECT_EQ(FakeObject(keys[1]), map.Find(keys[1]));
    EXPECT_EQ(nullptr, map.Find(keys[0]));

    // The next insert on that sequence takes the deleted bucket instead of a new one.
    ASSERT_TRUE(map.Insert(keys[2], FakeObject(keys[2])));
    EXPECT_EQ(0u, map.GetDeletedCount());
    EXPECT_EQ(2u, map.GetElementCount());
    EXPECT_EQ(FakeObject(keys[2]), map.Find(keys[2]));
    EXPECT_EQ(FakeObject(keys[1]), map.Find(keys[1]));
}

// Steady churn (destroy the oldest, create a new one) fills the table with deleted markers until
// a rebuild. With many live entries the rebuild doubles, so the next one is far away; with few
// it keeps the size, and the live entries stay above the shrink threshold either way.
TEST(InstanceIDMap, RebuildForcedByDeletedMarkersDoublesOnlyWhenWellFilled)
{
    struct Case
    {
        int32_t live;
        uint32_t bucketsAfterRebuild;
    };
    const Case cases[] = {{28, 128}, {20, 64}};
    for (const Case& c : cases)
    {
        InstanceIDMap map;
        int32_t oldest = -12;
        int32_t next = -12;
        for (int32_t i = 0; i < c.live; ++i, next -= 2)
            map.Insert(next, FakeObject(next));
        ASSERT_EQ(64u, map.GetBucketCount());
        for (int step = 0; step < 200; ++step, oldest -= 2, next -= 2)
        {
            map.Erase(oldest);
            map.Insert(next, FakeObject(next));
            ASSERT_EQ(static_cast<uint32_t>(c.live), map.GetLiveCount());
            if (step >= 32 - c.live)
            {
                ASSERT_EQ(c.bucketsAfterRebuild, map.GetBucketCount()) << c.live << " live, step " << step;
            }
        }
        for (int32_t id = oldest; id > next; id -= 2)
            EXPECT_EQ(FakeObject(id), map.Find(id));
    }
}

TEST(InstanceIDMap, InsertOfAPresentKeyKeepsTheOldEntry)
{
    InstanceIDMap map;
    EXPECT_TRUE(map.Insert(-12, FakeObject(1)));
    EXPECT_FALSE(map.Insert(-12, FakeObject(2)));
    EXPECT_EQ(FakeObject(1), map.Find(-12));
    EXPECT_EQ(1u, map.GetLiveCount());
}

TEST(InstanceIDMap, ReservedKeysAreNeverStoredOrFound)
{
    InstanceIDMap map;
    EXPECT_FALSE(map.Insert(InstanceIDMap::kEmptyKey, FakeObject(1)));
    EXPECT_FALSE(map.Insert(InstanceIDMap::kDeletedKey, FakeObject(2)));
    map.Insert(4, FakeObject(4));
    map.Erase(4); // leaves a deleted bucket behind
    EXPECT_EQ(nullptr, map.Find(InstanceIDMap::kEmptyKey));
    EXPECT_EQ(nullptr, map.Find(InstanceIDMap::kDeletedKey));
    EXPECT_FALSE(map.Erase(InstanceIDMap::kEmptyKey));
    EXPECT_FALSE(map.Erase(InstanceIDMap::kDeletedKey));
    EXPECT_EQ(0u, map.GetLiveCount());
}

TEST(InstanceIDMap, EraseEntryRemovesOnlyTheNamedObject)
{
    InstanceIDMap map;
    map.Insert(8, FakeObject(1));
    EXPECT_FALSE(map.EraseEntry(8, FakeObject(2)));
    EXPECT_EQ(FakeObject(1), map.Find(8));
    EXPECT_TRUE(map.EraseEntry(8, FakeObject(1)));
    EXPECT_EQ(nullptr, map.Find(8));
    EXPECT_FALSE(map.Erase(8));
}

TEST(InstanceIDMap, IterationVisitsEachLiveEntryOnce)
{
    InstanceIDMap map;
    for (int32_t i = 1; i <= 50; ++i)
        map.Insert(-10 - 2 * i, FakeObject(i));
    for (int32_t i = 1; i <= 50; i += 3)
        map.Erase(-10 - 2 * i);

    std::unordered_map<int32_t, Object*> seen;
    for (const InstanceIDMap::Entry& entry : map)
        EXPECT_TRUE(seen.emplace(entry.instanceID, entry.object).second);
    EXPECT_EQ(map.GetLiveCount(), seen.size());
    for (int32_t i = 1; i <= 50; ++i)
    {
        const bool erased = (i - 1) % 3 == 0;
        EXPECT_EQ(erased ? 0u : 1u, seen.count(-10 - 2 * i));
    }
}

// Long churn with a bounded live set: the contents match a reference map throughout, deleted
// markers never fill the table, and the table stays sized for the live set.
TEST(InstanceIDMap, ChurnMatchesReferenceMapAndStaysBounded)
{
    InstanceIDMap map;
    std::unordered_map<int32_t, Object*> reference;
    std::vector<int32_t> liveKeys;
    std::mt19937 random(1234);
    int32_t nextKey = -12;

    for (int step = 0; step < 200000; ++step)
    {
        const bool insert = liveKeys.empty() || (liveKeys.size() < 1000 && (random() & 1) != 0);
        if (insert)
        {
            ASSERT_TRUE(map.Insert(nextKey, FakeObject(nextKey)));
            reference[nextKey] = FakeObject(nextKey);
            liveKeys.push_back(nextKey);
            nextKey -= 2;
        }
        else
        {
            const size_t index = random() % liveKeys.size();
            const int32_t key = liveKeys[index];
            liveKeys[index] = liveKeys.back();
            liveKeys.pop_back();
            ASSERT_TRUE(map.Erase(key));
            reference.erase(key);
        }
        ASSERT_LE(map.GetElementCount(), map.GetGrowThreshold());
        ASSERT_LE(map.GetBucketCount(), 2048u);
        if (step % 997 == 0)
        {
            ASSERT_EQ(reference.size(), map.GetLiveCount());
            for (const auto& entry : reference)
                ASSERT_EQ(entry.second, map.Find(entry.first));
        }
    }
}

TEST(InstanceIDMap, MinimumBucketCountFollowsHalfLoadRule)
{
    struct Case
    {
        uint64_t elements;
        uint64_t wanted;
        uint32_t buckets;
    };
    const Case cases[] = {
        {0, 0, 32}, {15, 0, 32}, {16, 0, 64}, {0, 100, 128}, {31, 0, 64}, {32, 0, 128}, {1000000, 0, 2097152},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.buckets, InstanceIDMap::MinimumBucketCount(c.elements, c.wanted)) << c.elements << " " << c.wanted;
}
} // namespace
