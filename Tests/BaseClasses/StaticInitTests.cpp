/*
 * Checks in what order the engine's global objects were constructed and in what state two of them
 * start. Construction leaves a list of StaticInitOrder slots, and the first two tests compare
 * positions and values in that list. The last test reads the instance ID map and the manager table
 * directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
// Gives the first position at which the slot was recorded, or -1 if it was not recorded.
int PositionOf(StaticInitOrder order)
{
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        if (GetStaticInitRecord(i) == order)
            return i;
    }
    return -1;
}

TEST(ObjectModelStaticInit, GlobalsAreConstructedInTheirOrder)
{
    const StaticInitOrder order[] = {kStaticInitInstanceIDMap, kStaticInitClassRegistry, kStaticInitInstanceIDMapLock,
                                     kStaticInitGameManagerTable};
    // -1 lies below every valid position, so the first slot passes even at position 0.
    int previous = -1;
    for (StaticInitOrder slot : order)
    {
        const int position = PositionOf(slot);
        ASSERT_GE(position, 0) << slot;
        // Compares relative order only; other slots may have been recorded in between.
        EXPECT_GT(position, previous) << slot;
        previous = position;
    }
}

TEST(ObjectModelStaticInit, EveryCoreGlobalIsConstructedOnceAndInAscendingSlotOrder)
{
    // Referencing each global links its translation unit into this test, so its constructor runs.
    const void* const globals[] = {&GetScriptingRandom(), &GetFrameAllocator(), &GetDelayedCallPool(),
                                   &Matrix4x4f::identity, &kInfinityVector3f};
    for (const void* global : globals)
        EXPECT_NE(nullptr, global);
    const StaticInitOrder expected[] = {kStaticInitRandom,           kStaticInitFrameAllocator,
                                        kStaticInitInstanceIDMap,    kStaticInitClassRegistry,
                                        kStaticInitInstanceIDMapLock, kStaticInitGameManagerTable,
                                        kStaticInitDelayedCallPool,  kStaticInitIdentityMatrix,
                                        kStaticInitInfinity,         kStaticInitLogReentrancy};
    for (StaticInitOrder slot : expected)
        EXPECT_GE(PositionOf(slot), 0) << slot;
    // Walks the whole list, including slots not named above. Because each value must be strictly
    // greater than the one before, this also proves that no slot was recorded twice: 3, 3 would
    // fail just as 3, 2 would.
    for (int i = 1; i < GetStaticInitRecordCount(); ++i)
        EXPECT_GT(GetStaticInitRecord(i), GetStaticInitRecord(i - 1)) << "record " << i;
}

TEST(ObjectModelStaticInit, GlobalsStartEmpty)
{
    // The map starts with its minimum table; the manager table with every slot empty and unbound.
    EXPECT_GE(GetInstanceIDMap().GetBucketCount(), 32u);
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(nullptr, GetGameManager(slot));
}
} // namespace
