#include "Runtime/Utilities/GlobalAllocators.h"

#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/DelayedCall.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/StaticInitOrder.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <vector>

namespace
{
// Records the size of every node the container asks for, so the pools' block sizes can be
// checked against what the standard library really allocates on this build.
std::vector<size_t> s_RequestedNodeSizes;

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

// Serves container nodes from the process-wide pools, as the engine's containers do.
template<class T>
struct NodePoolAllocator
{
    typedef T value_type;
    NodePoolAllocator() = default;
    template<class U>
    NodePoolAllocator(const NodePoolAllocator<U>&) {}
    T* allocate(size_t count)
    {
        EXPECT_EQ(count, 1u);
        MemoryPool* pool = GetNodePoolForSize(sizeof(T));
        EXPECT_NE(pool, nullptr) << "no pool for " << sizeof(T) << "-byte nodes";
        return pool != nullptr ? static_cast<T*>(pool->Allocate(sizeof(T))) : nullptr;
    }
    void deallocate(T* pointer, size_t) { GetNodePoolForSize(sizeof(T))->Deallocate(pointer); }
    bool operator==(const NodePoolAllocator&) const { return true; }
    bool operator!=(const NodePoolAllocator&) const { return false; }
};

size_t NodeSizeOfOneInsertion(void (*insert)())
{
    s_RequestedNodeSizes.clear();
    insert();
    return s_RequestedNodeSizes.empty() ? 0 : s_RequestedNodeSizes.front();
}
}

TEST(GlobalAllocatorsTest, NodePoolBlocksMatchTheNodesContainersReallyAllocate)
{
    size_t listNode = NodeSizeOfOneInsertion([] {
        std::list<void*, RecordingAllocator<void*>> list;
        list.push_back(nullptr);
    });
    size_t setNode = NodeSizeOfOneInsertion([] {
        std::set<void*, std::less<void*>, RecordingAllocator<void*>> set;
        set.insert(nullptr);
    });
    size_t mapNode = NodeSizeOfOneInsertion([] {
        std::map<void*, void*, std::less<void*>, RecordingAllocator<std::pair<void* const, void*>>> map;
        map[nullptr] = nullptr;
    });
    EXPECT_EQ(GetNodePoolBlockSize(0), listNode);
    EXPECT_EQ(GetNodePoolBlockSize(1), setNode);
    EXPECT_EQ(GetNodePoolBlockSize(2), mapNode);

    for (int i = 0; i < kNodePoolCount; ++i)
    {
        EXPECT_EQ(GetNodePool(i).GetBlockSize(), GetNodePoolBlockSize(i)) << "pool " << i;
        EXPECT_EQ(GetNodePool(i).GetBubbleSize(), kNodePoolBubbleSize) << "pool " << i;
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
    EXPECT_EQ(GetDelayedCallPool().GetBubbleSize(), kNodePoolBubbleSize);
    EXPECT_GE(callNode, kDelayedCallRecordSize);
}

TEST(GlobalAllocatorsTest, NodePoolForSizeIsTheSmallestThatFits)
{
    struct Case
    {
        size_t size;
        int pool;  // -1: none
    };
    const Case cases[] = {
        {1, 0},
        {GetNodePoolBlockSize(0), 0},
        {GetNodePoolBlockSize(0) + 1, 1},
        {GetNodePoolBlockSize(1), 1},
        {GetNodePoolBlockSize(2), 2},
        {GetNodePoolBlockSize(2) + 1, -1},
    };
    for (const Case& c : cases)
    {
        MemoryPool* expected = c.pool < 0 ? nullptr : &GetNodePool(c.pool);
        EXPECT_EQ(GetNodePoolForSize(c.size), expected) << "size " << c.size;
    }
}

TEST(GlobalAllocatorsTest, ContainersRunOnTheNodePools)
{
    std::list<int, NodePoolAllocator<int>> list;
    std::set<void*, std::less<void*>, NodePoolAllocator<void*>> set;
    std::map<void*, void*, std::less<void*>, NodePoolAllocator<std::pair<void* const, void*>>> map;
    for (int i = 0; i < 5000; ++i)
    {
        list.push_back(i);
        set.insert(reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        map[reinterpret_cast<void*>(static_cast<uintptr_t>(i))] = nullptr;
    }
    for (int i = 0; i < 5000; i += 2)
        set.erase(reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    EXPECT_EQ(list.size(), 5000u);
    EXPECT_EQ(set.size(), 2500u);
    EXPECT_EQ(map.size(), 5000u);
    EXPECT_EQ(list.back(), 4999);
}

TEST(GlobalAllocatorsTest, FrameAllocatorServesTwoMebibyteBlocks)
{
    BlockLinearAllocator& frame = GetFrameAllocator();
    EXPECT_EQ(frame.GetDefaultBlockSize(), 2097152u);
    void* first = frame.Allocate(64, 4);
    ASSERT_NE(first, nullptr);
    frame.Reset();
    EXPECT_EQ(frame.Allocate(64, 4), first);
    frame.Reset();
}

TEST(GlobalAllocatorsTest, PoolsAndFrameAllocatorAreConstructedInTheirStaticInitOrder)
{
    std::vector<StaticInitOrder> mine;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        StaticInitOrder order = GetStaticInitRecord(i);
        if (order == kStaticInitNodePools || order == kStaticInitFrameAllocator || order == kStaticInitDelayedCallPool)
            mine.push_back(order);
    }
    std::vector<StaticInitOrder> expected = {kStaticInitNodePools, kStaticInitFrameAllocator,
                                             kStaticInitDelayedCallPool};
    EXPECT_EQ(mine, expected);
}
