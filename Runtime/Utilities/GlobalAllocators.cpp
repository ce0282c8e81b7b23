#include "Runtime/Utilities/GlobalAllocators.h"

#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/ContainerNodeLayout.h"
#include "Runtime/Utilities/DelayedCall.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
// Node sizes of this build; a 32-bit build had 16-, 20- and 40-byte nodes here.
const size_t kNodePoolBlockSizes[kNodePoolCount] = {
    sizeof(ListNodeLayout<void*>),
    sizeof(TreeNodeLayout<void*>),
    sizeof(TreeNodeLayout<MapValueLayout<void*, void*>>),
};

// The delayed-call map is keyed by the call's float time.
const size_t kDelayedCallNodeSize = sizeof(TreeNodeLayout<MapValueLayout<float, DelayedCall>>);

struct NodePools
{
    MemoryPool pools[kNodePoolCount];

    NodePools()
        : pools{
              {false, "mempoolalloc", static_cast<uint32_t>(kNodePoolBlockSizes[0]), kNodePoolBubbleSize},
              {false, "mempoolalloc", static_cast<uint32_t>(kNodePoolBlockSizes[1]), kNodePoolBubbleSize},
              {false, "mempoolalloc", static_cast<uint32_t>(kNodePoolBlockSizes[2]), kNodePoolBubbleSize},
          }
    {
        RecordStaticInit(kStaticInitNodePools);
    }
};

struct FrameAllocator
{
    BlockLinearAllocator allocator;

    FrameAllocator()
        : allocator(kFrameAllocatorBlockSize)
    {
        RecordStaticInit(kStaticInitFrameAllocator);
    }
};

struct DelayedCallPool
{
    MemoryPool pool;

    DelayedCallPool()
        : pool(false, "mempoolalloc", static_cast<uint32_t>(kDelayedCallNodeSize), kNodePoolBubbleSize)
    {
        RecordStaticInit(kStaticInitDelayedCallPool);
    }
};

QUARN_STATIC_INIT(kStaticInitNodePools) NodePools s_NodePools;
QUARN_STATIC_INIT(kStaticInitFrameAllocator) FrameAllocator s_FrameAllocator;
QUARN_STATIC_INIT(kStaticInitDelayedCallPool) DelayedCallPool s_DelayedCallPool;
}

size_t GetNodePoolBlockSize(int index)
{
    return kNodePoolBlockSizes[index];
}

MemoryPool& GetNodePool(int index)
{
    return s_NodePools.pools[index];
}

MemoryPool* GetNodePoolForSize(size_t size)
{
    for (int i = 0; i < kNodePoolCount; ++i)
    {
        if (size <= kNodePoolBlockSizes[i])
            return &s_NodePools.pools[i];
    }
    return nullptr;
}

BlockLinearAllocator& GetFrameAllocator()
{
    return s_FrameAllocator.allocator;
}

size_t GetDelayedCallNodeSize()
{
    return kDelayedCallNodeSize;
}

MemoryPool& GetDelayedCallPool()
{
    return s_DelayedCallPool.pool;
}
