/*
 * Checks the process-wide allocators against what they serve: the pool's block size against the
 * node a real multimap allocates, the frame allocator's block size and rewinding, and the order in
 * which the two were constructed. The node size is measured by a recording allocator, so it
 * follows the standard library in use.
 */
#include "Runtime/Utilities/GlobalAllocators.h"

#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/DelayedCall.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/StaticInitOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// Records the size of every node the container asks for, so the pools' block sizes can be
// checked against what the standard library really allocates on this build.
std::vector<size_t> s_RequestedNodeSizes;

// A container converts its allocator to one for its own node type, so T here becomes the node and
// sizeof(T) its full size. The record is a global because that conversion creates separate
// allocator objects.
template<class T>
struct RecordingAllocator
{
    typedef T value_type;
    RecordingAllocator() = default;
    template<class U>
    RecordingAllocator(const RecordingAllocator<U>&) {}
    T* allocate(size_t count)
    {
        s_RequestedNodeSizes.push_back(sizeof(T) * count);
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, size_t count) { std::allocator<T>().deallocate(pointer, count); }
    bool operator==(const RecordingAllocator&) const { return true; }
    bool operator!=(const RecordingAllocator&) const { return false; }
};

size_t NodeSizeOfOneInsertion(void (*insert)())
{
    s_RequestedNodeSizes.clear();
    insert();
    // Takes the first request after the clear, or 0 if the insertion allocated nothing.
    return s_RequestedNodeSizes.empty() ? 0 : s_RequestedNodeSizes.front();
}
}

TEST(GlobalAllocatorsTest, DelayedCallPoolHoldsOneNodeOfTheTimeOrderedCallMap)
{
    size_t callNode = NodeSizeOfOneInsertion([] {
        std::multimap<float, DelayedCall, std::less<float>, RecordingAllocator<std::pair<const float, DelayedCall>>>
            calls;
        calls.insert(std::make_pair(1.0f, DelayedCall()));
    });
    EXPECT_EQ(GetDelayedCallNodeSize(), callNode);
    EXPECT_EQ(GetDelayedCallPool().GetBlockSize(), callNode);
    EXPECT_EQ(GetDelayedCallPool().GetBubbleSize(), kDelayedCallPoolBubbleSize);
    EXPECT_GE(callNode, kDelayedCallRecordSize);
}

TEST(GlobalAllocatorsTest, FrameAllocatorServesTwoMebibyteBlocks)
{
    BlockLinearAllocator& frame = GetFrameAllocator();
    EXPECT_EQ(frame.GetDefaultBlockSize(), 2097152u);
    void* first = frame.Allocate(64, 4);
    ASSERT_NE(first, nullptr);
    frame.Reset();
    // The same address shows that Reset keeps the first block and rewinds it.
    EXPECT_EQ(frame.Allocate(64, 4), first);
    frame.Reset();
}

TEST(GlobalAllocatorsTest, FrameAllocatorAndDelayedCallPoolAreConstructedInTheirStaticInitOrder)
{
    std::vector<StaticInitOrder> mine;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        StaticInitOrder order = GetStaticInitRecord(i);
        // Other records may lie between these two; only their relative order counts, and a
        // duplicate would fail the comparison.
        if (order == kStaticInitFrameAllocator || order == kStaticInitDelayedCallPool)
            mine.push_back(order);
    }
    std::vector<StaticInitOrder> expected = {kStaticInitFrameAllocator, kStaticInitDelayedCallPool};
    EXPECT_EQ(mine, expected);
}
